// Reference counting and text of the browser runtime.
//
// Every runtime object derives (virtually, so an object with several runtime
// interfaces has one count) from CefBaseRefCounted: the count starts at 0,
// CefRefPtr holds one reference, and the release that reaches 0 deletes the
// object. Counts are atomic; objects may be held from any thread.
//
// CefString is the runtime's text: UTF-16 code units, compared exactly (case
// matters), built from and turned into UTF-8 for the program's own use.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

class CefBaseRefCounted {
public:
    void AddRef() const { count_.fetch_add(1, std::memory_order_relaxed); }
    // True when this release deleted the object.
    bool Release() const {
        if (count_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            delete this;
            return true;
        }
        return false;
    }
    bool HasOneRef() const { return count_.load(std::memory_order_acquire) == 1; }

protected:
    CefBaseRefCounted() = default;
    CefBaseRefCounted(const CefBaseRefCounted&) = delete;
    CefBaseRefCounted& operator=(const CefBaseRefCounted&) = delete;
    virtual ~CefBaseRefCounted() = default;

private:
    mutable std::atomic<int> count_{0};
};

template <class T>
class CefRefPtr {
public:
    CefRefPtr() = default;
    CefRefPtr(std::nullptr_t) {}
    CefRefPtr(T* p) : p_(p) {
        if (p_) p_->AddRef();
    }
    CefRefPtr(const CefRefPtr& other) : CefRefPtr(other.p_) {}
    template <class U>
    CefRefPtr(const CefRefPtr<U>& other) : CefRefPtr(other.get()) {}
    CefRefPtr(CefRefPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    ~CefRefPtr() {
        if (p_) p_->Release();
    }
    CefRefPtr& operator=(CefRefPtr other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }
    bool operator==(const CefRefPtr& other) const { return p_ == other.p_; }

private:
    T* p_ = nullptr;
};

class CefString {
public:
    CefString() = default;
    CefString(const char* utf8) : CefString(std::string_view(utf8 ? utf8 : "")) {}
    CefString(std::string_view utf8);
    CefString(const std::string& utf8) : CefString(std::string_view(utf8)) {}
    CefString(std::u16string text) : text_(std::move(text)) {}
    CefString(const char16_t* text) : text_(text ? text : u"") {}

    const std::u16string& ToString16() const { return text_; }
    std::string ToString() const;  // UTF-8; a lone surrogate becomes U+FFFD
    bool empty() const { return text_.empty(); }
    std::size_t length() const { return text_.size(); }
    bool operator==(const CefString& other) const { return text_ == other.text_; }

private:
    std::u16string text_;
};
