#pragma once
// Reads the fields of a received datagram. Every read is bounds-checked: the position may run
// past the end, and whatever lies there reads as missing.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "server_status/text.hpp"

namespace orven {

class ByteReader {
  public:
    explicit ByteReader(std::span<const std::uint8_t> bytes, std::size_t position = 0)
        : bytes_(bytes), pos_(position) {}

    std::size_t position() const { return pos_; }
    std::size_t size() const { return bytes_.size(); }
    bool at_end() const { return pos_ >= bytes_.size(); }

    void skip(std::size_t count) { pos_ += count; }

    // Up to the next 00 or the end of the bytes; the next field begins one byte after that.
    std::string c_string() {
        std::string raw;
        while (pos_ < bytes_.size() && bytes_[pos_] != 0)
            raw.push_back(static_cast<char>(bytes_[pos_++]));
        ++pos_;
        return utf8_lossy(raw);
    }

    // A string only when its 00 is within the bytes; the position moves on as c_string's does.
    std::optional<std::string> whole_c_string() {
        const bool terminated =
            pos_ < bytes_.size() && std::find(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_),
                                              bytes_.end(), 0) != bytes_.end();
        std::string text = c_string();
        if (!terminated) return std::nullopt;
        return text;
    }

    std::optional<std::uint8_t> u8() { return fixed<std::uint8_t>(); }
    std::optional<std::uint16_t> u16le() { return fixed<std::uint16_t>(); }
    std::optional<std::int32_t> i32le() { return fixed<std::int32_t>(); }
    std::optional<std::uint64_t> u64le() { return fixed<std::uint64_t>(); }
    std::optional<float> f32le() { return fixed<float>(); }

  private:
    // Advances by the field's width whether or not it was all there.
    template <class T>
    std::optional<T> fixed() {
        const std::size_t at = pos_;
        pos_ += sizeof(T);
        if (at > bytes_.size() || bytes_.size() - at < sizeof(T)) return std::nullopt;
        std::uint8_t raw[sizeof(T)];
        for (std::size_t i = 0; i < sizeof(T); ++i) raw[i] = bytes_[at + i];
        if constexpr (std::endian::native == std::endian::big) {
            for (std::size_t i = 0; i < sizeof(T) / 2; ++i)
                std::swap(raw[i], raw[sizeof(T) - 1 - i]);
        }
        T value;
        std::memcpy(&value, raw, sizeof(T));
        return value;
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t pos_;
};

}  // namespace orven
