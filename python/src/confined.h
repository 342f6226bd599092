#pragma once

#include <pybind11/pybind11.h>

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

namespace zorvanetic::python {

namespace py = pybind11;

// Threads as Python names them (threading.get_ident()).
inline unsigned long CurrentThreadIdent() { return PyThread_get_thread_ident(); }

// Raises RuntimeError: `member` was used on this thread, but `owner` is the thread
// it belongs to (`relation`: "its loop runs on", "it belongs to").
[[noreturn]] void RaiseWrongThread(const std::string& member, unsigned long owner,
                                   const char* relation);

// A record, collection, element or enumerator belongs to the thread on which it
// came to Python (made there, or handed out by a member used there): the first
// member used records that thread in the instance, later ones compare with it.
void CheckInstanceThread(py::handle self, const char* member);
// Records this thread in an instance that has none yet (one a member hands out).
void MarkInstanceThread(py::handle instance);

// The check for an object of type T: its loop's thread for a control (py_loop())
// and for a loop, its own rule for a class that has one (CheckOwnerThread), the
// instance's thread for the others.
template <typename T>
void CheckOwner(py::handle self, const T& object, const char* member) {
  if constexpr (requires { object.py_loop().CheckThread(member); }) {
    object.py_loop().CheckThread(member);
    if constexpr (requires { object.CheckOpen(member); }) object.CheckOpen(member);
  } else if constexpr (requires { object.CheckThread(member); }) {
    object.CheckThread(member);
  } else if constexpr (requires { object.CheckOwnerThread(member); }) {
    object.CheckOwnerThread(member);
  } else {
    CheckInstanceThread(self, member);
  }
}

namespace confined_detail {

template <typename T>
struct Signature : Signature<decltype(&std::remove_reference_t<T>::operator())> {
  static constexpr bool kMember = false;  // a callable: its first argument is the object
};
template <typename R, typename C, typename... A>
struct Signature<R (C::*)(A...)> {
  using Return = R;
  using Args = std::tuple<A...>;
  static constexpr bool kMember = true;
};
template <typename R, typename C, typename... A>
struct Signature<R (C::*)(A...) const> : Signature<R (C::*)(A...)> {};
template <typename R, typename C, typename... A>
struct Signature<R (C::*)(A...) noexcept> : Signature<R (C::*)(A...)> {};
template <typename R, typename C, typename... A>
struct Signature<R (C::*)(A...) const noexcept> : Signature<R (C::*)(A...)> {};

template <typename Tuple>
struct DropFirst;
template <typename First, typename... Rest>
struct DropFirst<std::tuple<First, Rest...>> {
  using First_ = First;
  using type = std::tuple<Rest...>;
};

template <typename T>
struct IsSharedObject : std::false_type {};
template <typename T>
struct IsSharedObject<std::shared_ptr<T>> : std::true_type {};

template <typename Self, bool kMember, typename First, typename R, typename F, typename... A>
auto WrapChecked(const char* member, F f, std::tuple<A...>*) {
  return [member, f = std::move(f)](py::handle self, A... args) -> R {
    Self& object = self.cast<Self&>();
    CheckOwner(self, object, member);
    if constexpr (kMember) {
      return std::invoke(f, object, std::forward<A>(args)...);
    } else if constexpr (std::is_base_of_v<py::handle, std::decay_t<First>>) {
      return f(py::reinterpret_borrow<py::object>(self), std::forward<A>(args)...);
    } else {
      return f(object, std::forward<A>(args)...);
    }
  };
}

template <typename Self, bool kMember, typename First, typename R, typename F, typename... A>
auto Wrap(const char* member, F f, std::tuple<A...>*) {
  if constexpr (IsSharedObject<std::decay_t<R>>::value) {
    // A library object handed out here belongs to this thread.
    auto inner = WrapChecked<Self, kMember, First, R>(member, std::move(f),
                                                      static_cast<std::tuple<A...>*>(nullptr));
    return [inner = std::move(inner)](py::handle self, A... args) -> py::object {
      py::object out = py::cast(inner(self, std::forward<A>(args)...));
      MarkInstanceThread(out);
      return out;
    };
  } else {
    return WrapChecked<Self, kMember, First, R>(member, std::move(f),
                                                static_cast<std::tuple<A...>*>(nullptr));
  }
}

}  // namespace confined_detail

// `f` (a member function of Self, or a callable whose first argument is the object
// or its Python instance) as a bound member that first checks the caller's thread.
// `member` names it in the error ("RpcClientSU.ServerAddress"); it must outlive the
// module (a literal, or a name from MemberName).
template <typename Self, typename F>
auto Confine(const char* member, F f) {
  using namespace confined_detail;
  using Sig = Signature<F>;
  if constexpr (Sig::kMember) {
    return Wrap<Self, true, void, typename Sig::Return>(member, std::move(f),
                                                        static_cast<typename Sig::Args*>(nullptr));
  } else {
    using Split = DropFirst<typename Sig::Args>;
    return Wrap<Self, false, typename Split::First_, typename Sig::Return>(
        member, std::move(f), static_cast<typename Split::type*>(nullptr));
  }
}

// "Class.member", kept for the module's lifetime.
const char* MemberName(const char* class_name, const char* member);

}  // namespace zorvanetic::python
