#pragma once

#include <pybind11/pybind11.h>

#include <functional>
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

// The check for an object of type T: its loop's thread for a control (py_loop())
// and for a loop, its own rule for a class that has one (CheckOwnerThread), the
// instance's thread for the others.
template <typename T>
void CheckOwner(py::handle self, const T& object, const char* member) {
  if constexpr (requires { object.py_loop().CheckThread(member); }) {
    object.py_loop().CheckThread(member);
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

template <typename Self, bool kMember, typename First, typename R, typename F, typename... A>
auto Wrap(const char* member, F f, std::tuple<A...>*) {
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

// Defines the members of a bound class, each behind the thread check:
//   ConfinedClass(cls, "RpcClientSU").def("CallFunction", &C::Call, ...)
//       .readonly("ClientPort", &C::ClientPort).property("ServerAddress", get, set);
// A setter given as a member function takes its value as pybind11 converts it;
// property() passes `extra` (a call guard, a docstring) to the getter and setter both.
template <typename Class>
class ConfinedClass {
 public:
  using Self = typename Class::type;

  ConfinedClass(Class& cls, const char* class_name) : cls_(cls), class_name_(class_name) {}

  template <typename F, typename... Extra>
  ConfinedClass& def(const char* name, F f, const Extra&... extra) {
    cls_.def(name, Confine<Self>(MemberName(class_name_, name), std::move(f)), extra...);
    return *this;
  }

  template <typename G, typename... Extra>
  ConfinedClass& readonly(const char* name, G get, const Extra&... extra) {
    cls_.def_property_readonly(
        name, py::cpp_function(Confine<Self>(MemberName(class_name_, name), std::move(get))),
        extra...);
    return *this;
  }

  // `set` may be a py::cpp_function made already (it then checks the thread itself).
  template <typename G, typename S, typename... Extra>
  ConfinedClass& property(const char* name, G get, S set, const Extra&... extra) {
    const char* qualified = MemberName(class_name_, name);
    py::cpp_function getter(Confine<Self>(qualified, std::move(get)));
    if constexpr (std::is_same_v<S, py::cpp_function>) {
      cls_.def_property(name, getter, set, extra...);
    } else {
      cls_.def_property(name, getter, py::cpp_function(Confine<Self>(qualified, std::move(set))),
                        extra...);
    }
    return *this;
  }

  const char* Name(const char* member) const { return MemberName(class_name_, member); }
  Class& cls() { return cls_; }

 private:
  Class& cls_;
  const char* class_name_;
};

}  // namespace zorvanetic::python
