// Errors as values at the OS boundary.
//
// Status carries an errno-style code (0 means success) and a short text that
// says what failed (for logs and message boxes). Result<T> holds either a value
// or a failed Status. Nothing in platform/ throws for an OS failure.
#pragma once

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

namespace velmora::platform {

struct Status {
    int code = 0;         // errno value; 0 = success
    std::string message;  // what failed, with the system's text for the code

    bool ok() const { return code == 0; }
    explicit operator bool() const { return ok(); }

    static Status Ok() { return {}; }
    static Status Error(int code, std::string what) {
        if (code == 0) code = EIO;  // a failure never reads as success
        return Status{code, std::move(what) + ": " + std::strerror(code)};
    }
    // Takes the current errno.
    static Status FromErrno(std::string what) { return Error(errno, std::move(what)); }
};

template <class T>
class Result {
public:
    Result(T value) : value_(std::move(value)) {}
    Result(Status status) : status_(std::move(status)) {
        if (status_.ok()) status_ = Status::Error(EIO, "missing result");
    }

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    const Status& status() const { return status_; }

    T& value() & { return *value_; }
    const T& value() const& { return *value_; }
    T&& value() && { return std::move(*value_); }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }
    T& operator*() & { return *value_; }
    const T& operator*() const& { return *value_; }

private:
    std::optional<T> value_;
    Status status_;
};

}  // namespace velmora::platform
