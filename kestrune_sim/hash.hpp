#pragma once

// The simulation's one hash: 64-bit FNV-1a over bytes, with fixed rules for turning values
// into bytes (little-endian at their own width, texts closed by 0xFF, counts and variant
// indices as 8 bytes). Replays store hashes made this way, so the rules never change.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "kestrune_sim/data.hpp"

namespace sim::hash {

class Fnv {
 public:
  static constexpr std::uint64_t OFFSET_BASIS = 0xcbf29ce484222325ULL;
  static constexpr std::uint64_t PRIME = 0x100000001b3ULL;

  void byte(std::uint8_t b) { state_ = (state_ ^ b) * PRIME; }
  void bytes(const std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) byte(data[i]);
  }
  void bytes(std::span<const std::uint8_t> data) { bytes(data.data(), data.size()); }

  void u8(std::uint8_t v) { byte(v); }
  void i8(std::int8_t v) { byte(static_cast<std::uint8_t>(v)); }
  void u16(std::uint16_t v) { little(v, 2); }
  void i16(std::int16_t v) { little(static_cast<std::uint16_t>(v), 2); }
  void u32(std::uint32_t v) { little(v, 4); }
  void i32(std::int32_t v) { little(static_cast<std::uint32_t>(v), 4); }
  void u64(std::uint64_t v) { little(v, 8); }
  void i64(std::int64_t v) { little(static_cast<std::uint64_t>(v), 8); }
  void flag(bool v) { byte(v ? 1 : 0); }
  // A list length, an index or a variant index.
  void count(std::size_t n) { u64(static_cast<std::uint64_t>(n)); }
  // The text's bytes, then 0xFF (which never occurs in UTF-8), so that where one text
  // ends and the next begins is part of the hash.
  void text(std::string_view s) {
    for (const char c : s) byte(static_cast<std::uint8_t>(c));
    byte(0xFF);
  }
  // Absent: count 0; present: count 1, then the caller feeds the value.
  void present(bool has_value) { count(has_value ? 1 : 0); }

  std::uint64_t value() const { return state_; }

 private:
  void little(std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) byte(static_cast<std::uint8_t>(v >> (8 * i)));
  }

  std::uint64_t state_ = OFFSET_BASIS;
};

// Every field of the record, in declaration order, by the rules above.
void feed(Fnv& h, const collision::LocalBox& box);
void feed(Fnv& h, const data::Window& window);
void feed(Fnv& h, const data::Trigger& trigger);
void feed(Fnv& h, const data::HitDef& hit);
void feed(Fnv& h, const data::ThrowDef& throw_);
void feed(Fnv& h, const data::ProjectileDef& projectile);
void feed(Fnv& h, const data::MoveDef& move);
void feed(Fnv& h, const data::DamnationDef& damnation);
void feed(Fnv& h, const data::FighterDef& fighter);

// The data fingerprint of a match: side 0's definition, then side 1's, in one hasher.
std::uint64_t fingerprint(const data::FighterDef& side0, const data::FighterDef& side1);

}  // namespace sim::hash
