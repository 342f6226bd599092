/*
 * Holds the fixed 128-bit ids by which classes, interfaces and the library itself are told apart
 * at run time. Class ids and interface ids are separate sets: a class id selects what to create,
 * and an interface id selects which view of the object is handed out. Being inline constexpr, they
 * can initialize the kIid constants of the interface classes at compile time.
 */
#pragma once

#include "zorvanetic/surface/runtime/guid.h"

// The identifiers hosts bind to. Assigned once; never change them.
namespace zorvanetic::surface::ids {

// MakeGuid splits the last two numbers into bytes: 0x925c gives 92 5c and 0x12e9032f1cc0 gives 12
// e9 03 2f 1c c0, printed as {7BFCD24C-B153-4400-925C-12E9032F1CC0}.
inline constexpr Guid kLibrary = MakeGuid(0x7bfcd24c, 0xb153, 0x4400, 0x925c, 0x12e9032f1cc0);

inline constexpr Guid kRpcClientSU = MakeGuid(0x7012b8b6, 0x57b2, 0x4229, 0xab9f, 0x0b95415249cf);
inline constexpr Guid kRpcServerMU = MakeGuid(0x0c1aaeca, 0x4784, 0x4872, 0xa1a3, 0x50ffc1c1309e);
inline constexpr Guid kRPCDataClass = MakeGuid(0xa94f75a8, 0x2b92, 0x4cbd, 0xabc7, 0xc17edd14964a);
inline constexpr Guid kObjElement = MakeGuid(0xe2693464, 0x0a9e, 0x4026, 0x9145, 0xd35dc532a2d9);
inline constexpr Guid kObjCollection = MakeGuid(0x71bbe764, 0x360f, 0x4140, 0xb2f4, 0xd9df0caab89c);

inline constexpr Guid kIRpcClientSU = MakeGuid(0xde10a5ca, 0xa0b3, 0x4d24, 0xa103, 0x55159badf924);
// Differs from kRpcServerMU, which names the class; swapping the two still compiles, as both are
// plain Guid values.
inline constexpr Guid kIRpcServerMU = MakeGuid(0x152ba3dc, 0x6ebb, 0x429e, 0x9524, 0xf99d86fd391f);
inline constexpr Guid kIRPCDataClass = MakeGuid(0x1e91e2e0, 0x0b4b, 0x4b5f, 0x9f48, 0xc7430d2cb127);
inline constexpr Guid kIObjElement = MakeGuid(0x6dd42666, 0xfb6f, 0x40b7, 0xad3f, 0x394883ec8832);
inline constexpr Guid kIObjCollection =
    MakeGuid(0x08102b5d, 0xf2e4, 0x4e46, 0xbb16, 0xe5f0fda6aaf6);
inline constexpr Guid kEventsRpcClientSU =
    MakeGuid(0xec15e125, 0xd4a6, 0x415c, 0xa589, 0x323f3b8b56e1);
inline constexpr Guid kEventsRpcServerMU =
    MakeGuid(0xf00da9cc, 0x688e, 0x47b2, 0x91d9, 0x279dbc2c07d1);

// The library's own interface, listed apart in the type library: every control answers it.
inline constexpr Guid kIHostLoop = MakeGuid(0xc00cbc2f, 0x9ed4, 0x4125, 0x8684, 0xf799b85aebde);

// Interfaces of the component model itself (not in the type library).
inline constexpr Guid kUnknown = MakeGuid(0xfb755f49, 0x999a, 0x45ec, 0xa846, 0x07751f8b7a89);
// ComImpl answers this id with the first listed interface derived from Dispatch, so the order of
// its template arguments decides which one late-bound callers get.
inline constexpr Guid kDispatch = MakeGuid(0xcf0c0fea, 0xe962, 0x4b31, 0xaf12, 0x7c8444205244);
inline constexpr Guid kClassFactory = MakeGuid(0x8d0cc0b0, 0xab25, 0x49ef, 0x8847, 0x507e113d3210);
inline constexpr Guid kEnumVariant = MakeGuid(0x3880817b, 0xae75, 0x412a, 0x8919, 0x5167dd16e9bb);
inline constexpr Guid kEventSource = MakeGuid(0xfeb81fcc, 0x28eb, 0x4cfe, 0xaa94, 0x661e07c41361);
inline constexpr Guid kDesignControl = MakeGuid(0x343070d8, 0x8c3c, 0x48fa, 0x816c, 0xec767787f4a5);

}  // namespace zorvanetic::surface::ids
