// A cache key says once which fields tell its values apart, in a member
//     auto Fields() const { return std::tie(face, glyph, pixelSize); }
// and has its equality, its hash and the heap bytes it holds from that, so no
// key spells out a string or an operator== of its own.
#pragma once

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

namespace cache {

template <typename Key>
concept DeclaredKey = std::copy_constructible<Key> && requires(const Key& key) {
    { key.Fields() == key.Fields() } -> std::convertible_to<bool>;
};

// What malloc takes for a block of `bytes`: its header, rounded to 16 bytes.
constexpr std::size_t HeapBlock(std::size_t bytes)
{
    return bytes == 0 ? 0 : (bytes + sizeof(std::size_t) + 15) / 16 * 16;
}

// A string's heap block; none for a short string, which lies inside the object.
inline std::size_t StringHeapBytes(const std::string& text)
{
    const auto* data = reinterpret_cast<const std::byte*>(text.data());
    const auto* self = reinterpret_cast<const std::byte*>(&text);
    return data >= self && data < self + sizeof text ? 0 : HeapBlock(text.capacity() + 1);
}

namespace detail {

template <typename Field>
std::uint64_t FieldHash(const Field& field)
{
    using Plain = std::remove_cvref_t<Field>;
    if constexpr (std::is_same_v<Plain, std::string>) {
        return std::hash<std::string_view>{}(field);
    } else if constexpr (std::is_floating_point_v<Plain>) {
        // 0.0 and -0.0 are equal keys.
        return field == 0 ? 0 : std::bit_cast<std::uint64_t>(static_cast<double>(field));
    } else if constexpr (std::is_pointer_v<Plain>) {
        return reinterpret_cast<std::uintptr_t>(field);
    } else {
        static_assert(std::is_integral_v<Plain> || std::is_enum_v<Plain>, "a key field the hash does not know");
        return static_cast<std::uint64_t>(field);
    }
}

template <typename Field>
std::size_t FieldHeapBytes(const Field& field)
{
    if constexpr (std::is_same_v<std::remove_cvref_t<Field>, std::string>) {
        return StringHeapBytes(field);
    } else {
        return 0;
    }
}

// Converts to any field's type: an aggregate takes as many as it has fields.
struct AnyField {
    template <typename T>
    operator T() const;
};

}  // namespace detail

template <DeclaredKey Key>
struct KeyHash {
    std::size_t operator()(const Key& key) const
    {
        std::uint64_t hash = 0;
        std::apply([&hash](const auto&... field) { ((hash = (hash ^ detail::FieldHash(field)) * 0x9E3779B97F4A7C15ULL), ...); },
                   key.Fields());
        return static_cast<std::size_t>(hash ^ hash >> 29);
    }
};

template <DeclaredKey Key>
struct KeyEqual {
    bool operator()(const Key& a, const Key& b) const { return a.Fields() == b.Fields(); }
};

// What the key's fields hold on the heap, besides the key itself.
template <DeclaredKey Key>
std::size_t KeyHeapBytes(const Key& key)
{
    return std::apply([](const auto&... field) { return (std::size_t{0} + ... + detail::FieldHeapBytes(field)); },
                      key.Fields());
}

// How many fields an aggregate has (without nested aggregates), so that a key
// over another type's fields can be checked to name each of them.
template <typename Aggregate, typename... Taken>
consteval std::size_t FieldCount()
{
    if constexpr (requires { Aggregate{Taken{}..., detail::AnyField{}}; }) {
        return FieldCount<Aggregate, Taken..., detail::AnyField>();
    } else {
        return sizeof...(Taken);
    }
}

template <DeclaredKey Key>
inline constexpr std::size_t kKeyFieldCount = std::tuple_size_v<decltype(std::declval<const Key&>().Fields())>;

}  // namespace cache
