#pragma once

#include <optional>
#include <string>
#include <utility>

namespace velmora::userdata {

// What kind of trouble an operation on the user's files met. The window picks its words by
// the kind; the message names the file and the cause for logs and the command line.
enum class ErrorKind {
    Io,            // a file or folder could not be read or written
    DiskFull,      // no room left for the change; nothing of it was kept, everything before it was
    Busy,          // another window kept the file locked for longer than the wait allows
    NotOurs,       // the file is not this program's (another program's database, or no database)
    NewerVersion,  // written by a newer version of the program: left untouched
    Corrupt,       // the file is damaged
    Invalid,       // the input cannot be used (an item with neither id nor link, a text too long)
};

struct Error {
    ErrorKind kind = ErrorKind::Io;
    std::string message;  // one line, for people
};

// A value, or the Error that prevented it.
template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_value(std::move(value)) {}      // NOLINT(google-explicit-constructor): returned as is
    Result(Error error) : m_error(std::move(error)) {}  // NOLINT(google-explicit-constructor)

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }
    // Throws std::bad_optional_access when !ok().
    T& value() & { return m_value.value(); }
    const T& value() const& { return m_value.value(); }
    T&& value() && { return std::move(m_value).value(); }
    T* operator->() { return &m_value.value(); }
    const T* operator->() const { return &m_value.value(); }
    // Meaningful only when !ok().
    const Error& error() const { return m_error; }

private:
    std::optional<T> m_value;
    Error m_error;
};

// Done, or the Error that prevented it.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : m_failed(true), m_error(std::move(error)) {}  // NOLINT(google-explicit-constructor)

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return m_error; }

private:
    bool m_failed = false;
    Error m_error;
};

using Status = Result<void>;

}  // namespace velmora::userdata
