#include "platform/errors/Exceptions.h"

#include <utility>

// Not inlined, so the return address is a position in its caller: the raise itself,
// as the derived constructors are inlined there.
__attribute__((noinline)) Exception::Exception(std::string message)
    : message_(std::move(message)), address_(__builtin_return_address(0)) {}
