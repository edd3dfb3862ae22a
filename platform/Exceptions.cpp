#include "platform/Exceptions.h"

#include <utility>

// Not inlined, so the return address is a position in the code that raised.
__attribute__((noinline)) Exception::Exception(std::string message)
    : message_(std::move(message)), address_(__builtin_return_address(0)) {}

EFOpenError::EFOpenError(const std::string& fileName)
    : EStreamError("Cannot open file " + fileName) {}

EFCreateError::EFCreateError(const std::string& fileName)
    : EStreamError("Cannot create file " + fileName) {}

EReadError::EReadError(const std::string& fileName)
    : EStreamError("Cannot read file " + fileName) {}

EWriteError::EWriteError(const std::string& fileName)
    : EStreamError("Cannot write file " + fileName) {}
