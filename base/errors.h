// Exceptions shared by every layer. Each carries its message text only.
#pragma once

#include <stdexcept>
#include <string>

namespace kelvaron {

// A value that cannot be converted: an invalid calendar date, a date outside
// the encoder's range of years 1 to 9999, a malformed number or instant.
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file that cannot be opened, read or closed.
class EInOutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace kelvaron
