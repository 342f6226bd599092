"""Verify that TLS set from Python on both controls makes verified calls with the options'
fields (CA, name, client certificate), resumes the session on the next call, names each
failed handshake's reason, refuses files it cannot use with SocketError 40022, and that
ClearTls goes back to plain text. The certificates are made by the README's openssl lines."""

import pathlib
import re
import subprocess

import pytest

import zorvanetic
from conftest import price_server, worked_client

README = pathlib.Path(__file__).resolve().parents[2] / "README.md"


def make_certificates(folder):
    commands = re.search(r"<!-- certificate commands -->\n```sh\n(.*?)^```", README.read_text(),
                         re.S | re.M).group(1)
    subprocess.run(["/bin/sh", "-ec", commands], cwd=folder, check=True, capture_output=True)
    return folder


@pytest.fixture(scope="module")
def certs(tmp_path_factory):
    return make_certificates(tmp_path_factory.mktemp("certificates"))


@pytest.fixture(scope="module")
def other_certs(tmp_path_factory):
    return make_certificates(tmp_path_factory.mktemp("other"))


def tls_server(loop, certs, client_ca=None):
    server = price_server(loop)
    server.SetTls(str(certs / "server.crt"), certs / "server.key", client_ca)
    return server


def test_a_verified_call_then_a_resumed_one(loop, certs):
    server = tls_server(loop, certs)
    assert server.TlsEnabled
    client = worked_client(loop, server.BoundPort)
    assert not client.TlsEnabled
    client.SetTls(ca_file=certs / "ca.crt")
    assert client.TlsEnabled
    assert client.CallFunction("GetPrice", "Stock") is True, client.FunctionReturnMessage
    assert client.GetParameterValue("Price") == "12.50"
    assert client.TlsSessionReused is False
    assert client.CallFunction() is True, client.FunctionReturnMessage
    assert client.TlsSessionReused is True


def test_a_client_certificate_is_required_and_its_subject_shown(loop, certs):
    server = zorvanetic.RpcServerMU(loop)
    subjects = []

    def on_request(request_id):
        subjects.append(server.ClientCertificateSubject(request_id))
        server.ReturnFunction(request_id)

    server.FunctionRequested.connect(on_request)
    server.SetTls(certs / "server.crt", certs / "server.key", client_ca_file=certs / "ca.crt")
    server.ServerListeningPort = 0
    server.WaitRequest()
    without = worked_client(loop, server.BoundPort)
    without.SetTls(str(certs / "ca.crt"))
    assert without.CallFunction("GetPrice", "Stock") is False
    assert without.FunctionReturnMessage.startswith("S40020 - "), without.FunctionReturnMessage
    with_certificate = worked_client(loop, server.BoundPort)
    with_certificate.SetTls(ca_file=certs / "ca.crt", certificate_file=certs / "client.crt",
                            key_file=certs / "client.key")
    assert with_certificate.CallFunction("GetPrice", "Stock") is True
    assert subjects == ["CN=Orders"]


@pytest.mark.parametrize("options, message", [
    ({"ca": "other"}, "S40017 - "),
    ({"server_name": "stock.example.net"}, "S40018 - "),
    ({"server_name": "192.0.2.10"}, "S40018 - "),
], ids=["unknown authority", "other name", "other address"])
def test_a_failed_handshake_names_its_reason(loop, certs, other_certs, options, message):
    server = tls_server(loop, certs)
    client = worked_client(loop, server.BoundPort, timeout=5)
    ca = (other_certs if options.get("ca") == "other" else certs) / "ca.crt"
    client.SetTls(ca_file=ca, server_name=options.get("server_name"))
    assert client.CallFunction("GetPrice", "Stock") is False
    assert client.FunctionReturnMessage.startswith(message), client.FunctionReturnMessage
    # The server serves on.
    good = worked_client(loop, server.BoundPort)
    good.SetTls(ca_file=certs / "ca.crt")
    assert good.CallFunction("GetPrice", "Stock") is True


@pytest.mark.parametrize("control, act", [
    ("client", lambda c, certs: c.SetTls(ca_file=certs / "absent.crt")),
    ("client", lambda c, certs: c.SetTls(certificate_file=certs / "client.crt")),
    ("server", lambda s, certs: s.SetTls(certs / "server.crt", certs / "client.key")),
    ("server", lambda s, certs: s.SetTls(certs / "absent.crt", certs / "server.key")),
], ids=["absent authority file", "certificate without key", "key of another certificate",
        "absent certificate"])
def test_files_that_cannot_be_used_raise_40022_and_change_nothing(loop, certs, control, act):
    target = zorvanetic.RpcClientSU(loop) if control == "client" else zorvanetic.RpcServerMU(loop)
    with pytest.raises(zorvanetic.SocketError) as raised:
        act(target, certs)
    assert raised.value.number == 40022
    assert isinstance(raised.value, OSError)
    assert target.TlsEnabled is False


def test_a_file_name_of_the_wrong_type_is_a_type_error(loop):
    client = zorvanetic.RpcClientSU(loop)
    with pytest.raises(TypeError):
        client.SetTls(ca_file=5)
    assert client.TlsEnabled is False


def test_clear_tls_goes_back_to_plain_text(loop, certs):
    plain = price_server(loop)
    client = worked_client(loop, plain.BoundPort)
    client.SetTls(ca_file=certs / "ca.crt")
    client.ClearTls()
    assert client.TlsEnabled is False
    assert client.CallFunction("GetPrice", "Stock") is True
    server = tls_server(loop, certs)
    server.ClearTls()
    assert server.TlsEnabled is False
    assert worked_client(loop, server.BoundPort).CallFunction("GetPrice", "Stock") is True
