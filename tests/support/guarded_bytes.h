// Memory for inputs that must not be read past their end: every buffer ends where a page
// begins that may not be touched, so the first byte read or written behind it stops the
// program at that very instruction.
#pragma once

#include <windows.h>

#include <stddef.h>
#include <stdint.h>

// One buffer of `size` bytes (zero-filled, or a copy of `bytes`) that ends at such a page.
class GuardedBytes {
 public:
  explicit GuardedBytes(size_t size);
  GuardedBytes(const void* bytes, size_t size);
  ~GuardedBytes();
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;

  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  uint8_t* base_ = nullptr;
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// Many such buffers, each taken and given back without a system call: one reservation of
// equal slots, each its committed pages followed by a page that is never committed. A buffer
// lies at the end of its slot; the slot's room in front of it is the taker's too.
class GuardedArena {
 public:
  // Slots for buffers of at least `capacity` bytes (whole pages), `slots` of them.
  GuardedArena(size_t capacity, size_t slots);
  ~GuardedArena();
  GuardedArena(const GuardedArena&) = delete;
  GuardedArena& operator=(const GuardedArena&) = delete;

  size_t Capacity() const { return capacity_; }
  // `size` bytes (at most Capacity()) ending at a guard, their content left as it is; null
  // when every slot is taken.
  uint8_t* Take(size_t size);
  // The first byte of the slot of a buffer that Take gave.
  uint8_t* SlotStart(const void* buffer) const;
  // Whether `address` lies in one of the slots.
  bool Owns(const void* address) const;
  // Gives back the slot that `address` lies in; false when it lies in none or the slot is
  // not taken.
  bool Give(const void* address);
  size_t Taken() const;
  // Every slot is free again.
  void GiveAll();

 private:
  size_t SlotIndex(const void* address) const;

  size_t capacity_;
  size_t slots_;
  size_t committed_;  // bytes of a slot before its guard
  size_t stride_;     // committed bytes and the guard
  uint8_t* base_ = nullptr;
  mutable SRWLOCK lock_ = SRWLOCK_INIT;
  size_t* free_ = nullptr;  // a stack of free slot indexes
  uint8_t* taken_ = nullptr;
  size_t freeCount_ = 0;
};
