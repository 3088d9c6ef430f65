#pragma once

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace vesk {

template <class T>
class OptionalBox;

namespace detail {
template <class U>
struct isOptionalLike : std::false_type {};
template <class U>
struct isOptionalLike<std::optional<U>> : std::true_type {};
template <class U>
struct isOptionalLike<OptionalBox<U>> : std::true_type {};
template <>
struct isOptionalLike<std::nullopt_t> : std::true_type {};
template <class U>
inline constexpr bool isOptionalLikeV = isOptionalLike<std::remove_cvref_t<U>>::value;
} // namespace detail

// An optional value held behind one pointer: eight bytes when absent, where std::optional of a
// string or a list takes the value's size and a flag besides. Meant for the fields of records held
// by the hundred thousand that are mostly absent. It reads and is written like std::optional (the
// same members and comparisons, assignment from one), converts to one, and a copy holds a copy of
// the value: two boxes never share theirs.
template <class T>
class OptionalBox {
public:
    using value_type = T;

    OptionalBox() noexcept = default;
    OptionalBox(std::nullopt_t) noexcept {}
    OptionalBox(const OptionalBox& other)
        : value_(other.value_ ? std::make_unique<T>(*other.value_) : nullptr)
    {
    }
    OptionalBox(OptionalBox&& other) noexcept = default;
    OptionalBox(const std::optional<T>& other)
        : value_(other ? std::make_unique<T>(*other) : nullptr)
    {
    }
    OptionalBox(std::optional<T>&& other)
        : value_(other ? std::make_unique<T>(std::move(*other)) : nullptr)
    {
    }
    template <class U = T>
        requires(!detail::isOptionalLikeV<U> && std::is_constructible_v<T, U &&>)
    OptionalBox(U&& value)
        : value_(std::make_unique<T>(std::forward<U>(value)))
    {
    }
    ~OptionalBox() = default;

    OptionalBox& operator=(const OptionalBox& other)
    {
        if (this != &other)
            assign(other.value_.get());
        return *this;
    }
    OptionalBox& operator=(OptionalBox&& other) noexcept = default;
    OptionalBox& operator=(std::nullopt_t) noexcept
    {
        value_.reset();
        return *this;
    }
    OptionalBox& operator=(const std::optional<T>& other)
    {
        assign(other ? &*other : nullptr);
        return *this;
    }
    OptionalBox& operator=(std::optional<T>&& other)
    {
        if (!other)
            value_.reset();
        else if (value_)
            *value_ = std::move(*other);
        else
            value_ = std::make_unique<T>(std::move(*other));
        return *this;
    }
    template <class U = T>
        requires(!detail::isOptionalLikeV<U> && std::is_constructible_v<T, U &&> && std::is_assignable_v<T&, U &&>)
    OptionalBox& operator=(U&& value)
    {
        if (value_)
            *value_ = std::forward<U>(value);
        else
            value_ = std::make_unique<T>(std::forward<U>(value));
        return *this;
    }

    bool has_value() const noexcept { return value_ != nullptr; }
    explicit operator bool() const noexcept { return has_value(); }

    T& operator*() & noexcept { return *value_; }
    const T& operator*() const& noexcept { return *value_; }
    T&& operator*() && noexcept { return std::move(*value_); }
    T* operator->() noexcept { return value_.get(); }
    const T* operator->() const noexcept { return value_.get(); }

    T& value() &
    {
        check();
        return *value_;
    }
    const T& value() const&
    {
        check();
        return *value_;
    }
    T&& value() &&
    {
        check();
        return std::move(*value_);
    }
    template <class U>
    T value_or(U&& fallback) const&
    {
        return value_ ? *value_ : static_cast<T>(std::forward<U>(fallback));
    }
    template <class U>
    T value_or(U&& fallback) &&
    {
        return value_ ? std::move(*value_) : static_cast<T>(std::forward<U>(fallback));
    }

    void reset() noexcept { value_.reset(); }
    template <class... Args>
    T& emplace(Args&&... args)
    {
        value_ = std::make_unique<T>(std::forward<Args>(args)...);
        return *value_;
    }

    std::optional<T> toOptional() const& { return value_ ? std::optional<T>(*value_) : std::nullopt; }
    std::optional<T> toOptional() && { return value_ ? std::optional<T>(std::move(*value_)) : std::nullopt; }
    operator std::optional<T>() const& { return toOptional(); }
    operator std::optional<T>() && { return std::move(*this).toOptional(); }

    friend bool operator==(const OptionalBox& a, const OptionalBox& b)
    {
        return a.has_value() == b.has_value() && (!a || *a == *b);
    }
    friend bool operator==(const OptionalBox& a, std::nullopt_t) noexcept { return !a; }
    friend bool operator==(const OptionalBox& a, const std::optional<T>& b)
    {
        return a.has_value() == b.has_value() && (!a || *a == *b);
    }
    // The comparison's own check is a constraint after the optional-like one, not the return
    // type: a return type is worked out before the constraints by some compilers, and comparing
    // with a box would then recurse.
    template <class U>
        requires(!detail::isOptionalLikeV<U> && requires(const T& t, const U& u) { bool(t == u); })
    friend bool operator==(const OptionalBox& a, const U& value)
    {
        return a && *a == value;
    }

private:
    void assign(const T* from)
    {
        if (!from)
            value_.reset();
        else if (value_)
            *value_ = *from;
        else
            value_ = std::make_unique<T>(*from);
    }
    void check() const
    {
        if (!value_)
            throw std::bad_optional_access();
    }

    std::unique_ptr<T> value_;
};

} // namespace vesk
