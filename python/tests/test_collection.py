"""Verify ObjCollection from Python: text keys against int positions, shared objects,
the element's own Key, and the enumerator that NewEnum gives."""

import zorvanetic


def filled():
    collection = zorvanetic.ObjCollection()
    collection.Add("first", "a", "1")
    collection.Add("second", "b", "2")
    collection.Add("unfiled", "c")
    return collection


def test_text_is_a_key_and_a_number_a_position():
    collection = filled()
    collection.Remove("1")
    assert collection.Count == 2
    assert collection.Item("2").Value == "b"   # the key "2"
    assert collection.Item(1).Value == "b"     # position 1, now the element filed as "2"
    assert collection.Item(2).Key == "unfiled"
    assert collection.Item(1.5).Value == "c"   # positions round half to even


def test_element_key_is_free_text_and_not_the_filing_key():
    collection = filled()
    element = collection.Item("1")
    element.Key = "renamed"
    assert collection.Item("1").Key == "renamed"
    element.Value = 42
    assert collection.Item(1).Value == 42


def test_enumerator_walks_a_snapshot_in_order():
    collection = filled()
    enumerator = collection.NewEnum
    collection.Remove(1)
    assert [e.Value for e in enumerator] == ["a", "b", "c"]
    enumerator.Reset()
    assert enumerator.Skip(1) is True
    clone = enumerator.Clone()
    assert [e.Key for e in enumerator.Next(5)] == ["second", "unfiled"]
    assert [e.Key for e in clone.Next(1)] == ["second"]
    assert enumerator.Skip(1) is False
    assert [e.Value for e in collection.NewEnum] == ["b", "c"]


def test_add_returns_the_stored_element():
    collection = zorvanetic.ObjCollection()
    element = collection.Add("k", None, "k")
    assert collection.Item("k") is element
