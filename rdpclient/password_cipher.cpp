/*
 * Deciphers the stored-password file one 8-byte block at a time. CipherSetKey fills
 * g_cipherState.subkeys. CipherRunBlock then spreads a block into one bit per byte, runs the
 * sixteen rounds through CipherRound and CipherSBox, and packs the result back with BitsToBytes by
 * way of g_cipherState.block. The switches of g_cipherDifferences are read on every call, so a
 * test that flips lowBitFirst must do so before CipherSetKey, because the key's bits are unpacked
 * in the order in force then.
 */
#include "password_cipher.h"

#include <string.h>

const uint8_t kCipherKey[CIPHER_BLOCK_SIZE] = {'r', '7', '$', 'K', 'w', '!', '3', 'm'};

// Every difference is in force from the start, which is the form the stored-password file is read
// in.
CipherDifferences g_cipherDifferences = {true, true, true};
// Shared by all calls: CipherSetKey overwrites only the subkeys and CipherRunBlock only the block,
// so one key setting serves every block of a buffer.
CipherState g_cipherState;

namespace {

// The tables of the standard, numbering bits from 1.
const uint8_t kInitialPermutation[64] = {
    58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
    62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
    57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
    61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};

const uint8_t kFinalPermutation[64] = {
    40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,
    38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,
    36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
    34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9,  49, 17, 57, 25};

const uint8_t kExpansion[48] = {
    32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11,
    12, 13, 12, 13, 14, 15, 16, 17, 16, 17, 18, 19, 20, 21, 20, 21,
    22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};

const uint8_t kPermutation[32] = {
    16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
    2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

const uint8_t kKeyChoice1[56] = {
    57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
    10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
    63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
    14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

const uint8_t kKeyChoice2[48] = {
    14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10,
    23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,
    41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48,
    44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

const uint8_t kKeyShifts[CIPHER_ROUNDS] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

const uint8_t kBoxes[8][4][16] = {
    {{14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7},
     {0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8},
     {4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0},
     {15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13}},
    {{15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10},
     {3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5},
     {0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15},
     {13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9}},
    {{10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8},
     {13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1},
     {13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7},
     {1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12}},
    {{7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15},
     {13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9},
     {10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4},
     {3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14}},
    {{2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9},
     {14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6},
     {4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14},
     {11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3}},
    {{12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11},
     {10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8},
     {9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6},
     {4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13}},
    {{4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1},
     {13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6},
     {1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2},
     {6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12}},
    {{13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7},
     {1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2},
     {7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8},
     {2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11}}};

// Where bit k (from 1) of an 8-byte value lies within its byte.
int BitInByte(int k) {
  // Bit k comes from byte (k - 1) / 8. For k = 1 the index is 0, giving mask 0x01 with lowBitFirst
  // and 0x80 without; k = 10 reads bit 1 or bit 6 of byte 1.
  int index = (k - 1) % 8;
  return g_cipherDifferences.lowBitFirst ? index : 7 - index;
}

// Each entry ends as 0 or 1, and entries 0 to 7 all come from byte 0.
void BytesToBits(const uint8_t bytes[CIPHER_BLOCK_SIZE], uint8_t bits[CIPHER_BLOCK_BITS]) {
  for (int k = 1; k <= CIPHER_BLOCK_BITS; ++k) {
    bits[k - 1] = (bytes[(k - 1) / 8] >> BitInByte(k)) & 1;
  }
}

// output[i] = input[table[i] - 1] for each of the `count` entries of `table`.
void Permute(uint8_t* output, const uint8_t* input, const uint8_t* table, int count) {
  // The tables number positions from 1, hence the minus one; output must not share storage with
  // input, and each caller passes a separate array.
  for (int i = 0; i < count; ++i) output[i] = input[table[i] - 1];
}

void RotateLeft(uint8_t* bits, int count, int by) {
  // The copy holds 28 entries, so count may be at most 28, the size of each key half. Example:
  // with count 28 and by 2, bits[0] takes copy[2] and bits[26] takes copy[0].
  uint8_t copy[28];
  memcpy(copy, bits, count);
  for (int i = 0; i < count; ++i) bits[i] = copy[(i + by) % count];
}

}  // namespace

void CipherSetKey(const uint8_t key[CIPHER_BLOCK_SIZE]) {
  uint8_t keyBits[CIPHER_BLOCK_BITS];
  BytesToBits(key, keyBits);
  uint8_t cd[56];
  Permute(cd, keyBits, kKeyChoice1, 56);
  // The rotations build on one another in cd, so each subkey comes from the halves as the previous
  // rounds left them. The shifts add up to 28, bringing both halves back to where they started
  // after round 16.
  for (int round = 0; round < CIPHER_ROUNDS; ++round) {
    RotateLeft(cd, 28, kKeyShifts[round]);
    RotateLeft(cd + 28, 28, kKeyShifts[round]);
    Permute(g_cipherState.subkeys[round], cd, kKeyChoice2, CIPHER_SUBKEY_BITS);
  }
}

void CipherSBox(const uint8_t input[CIPHER_SUBKEY_BITS], uint8_t output[CIPHER_HALF_BITS]) {
  for (int box = 0; box < 8; ++box) {
    const uint8_t* x = input + 6 * box;
    // The outer bits pick the row and the middle four the column. Example: x = 1,0,1,1,0,1 gives
    // row 3 and column 6, so the value kBoxes[0][3][6] is 1. It is written as 1,0,0,0 with
    // boxValueLowFirst and as 0,0,0,1 without.
    int row = 2 * x[0] + x[5];
    int column = 8 * x[1] + 4 * x[2] + 2 * x[3] + x[4];
    int value = kBoxes[box][row][column];
    for (int i = 0; i < 4; ++i) {
      int bit = g_cipherDifferences.boxValueLowFirst ? i : 3 - i;
      output[4 * box + i] = (value >> bit) & 1;
    }
  }
}

void CipherRound(uint8_t half[CIPHER_HALF_BITS], const uint8_t subkey[CIPHER_SUBKEY_BITS]) {
  uint8_t expanded[CIPHER_SUBKEY_BITS];
  Permute(expanded, half, kExpansion, CIPHER_SUBKEY_BITS);
  for (int i = 0; i < CIPHER_SUBKEY_BITS; ++i) expanded[i] ^= subkey[i];
  uint8_t boxed[CIPHER_HALF_BITS];
  CipherSBox(expanded, boxed);
  // `half` is written only here, after the expanded and boxed copies are done, so the caller's
  // array can be both input and output.
  Permute(half, boxed, kPermutation, CIPHER_HALF_BITS);
}

void BitsToBytes(uint8_t output[CIPHER_BLOCK_SIZE]) {
  // The bits are ORed in below, so the bytes must start at zero.
  memset(output, 0, CIPHER_BLOCK_SIZE);
  for (int k = 1; k <= CIPHER_BLOCK_BITS; ++k) {
    output[(k - 1) / 8] |= static_cast<uint8_t>(g_cipherState.block[k - 1] << BitInByte(k));
  }
}

void CipherRunBlock(uint8_t output[CIPHER_BLOCK_SIZE], const uint8_t input[CIPHER_BLOCK_SIZE],
                    bool decipher) {
  uint8_t bits[CIPHER_BLOCK_BITS];
  // The whole input is read before anything is written, which is what lets output be input.
  BytesToBits(input, bits);
  uint8_t halves[CIPHER_BLOCK_BITS];
  Permute(halves, bits, kInitialPermutation, CIPHER_BLOCK_BITS);
  uint8_t* left = halves;
  uint8_t* right = halves + CIPHER_HALF_BITS;
  uint8_t f[CIPHER_HALF_BITS];
  auto swapHalves = [&] {
    for (int i = 0; i < CIPHER_HALF_BITS; ++i) {
      uint8_t t = left[i];
      left[i] = right[i];
      right[i] = t;
    }
  };
  // The standard swaps the halves after the last round; its deciphering undoes that first.
  if (decipher && !g_cipherDifferences.noFinalSwap) swapHalves();
  // Each round sets left to the old right and right to old left XOR f(old right, subkey).
  if (!decipher) {
    for (int round = 0; round < CIPHER_ROUNDS; ++round) {
      memcpy(f, right, CIPHER_HALF_BITS);
      CipherRound(f, g_cipherState.subkeys[round]);
      for (int i = 0; i < CIPHER_HALF_BITS; ++i) f[i] ^= left[i];
      memcpy(left, right, CIPHER_HALF_BITS);
      memcpy(right, f, CIPHER_HALF_BITS);
    }
  } else {
    // Deciphering mirrors this with the subkeys in reverse: left becomes old right XOR f(old left,
    // subkey) and right becomes the old left, undoing one enciphering round at a time.
    for (int round = CIPHER_ROUNDS - 1; round >= 0; --round) {
      memcpy(f, left, CIPHER_HALF_BITS);
      CipherRound(f, g_cipherState.subkeys[round]);
      for (int i = 0; i < CIPHER_HALF_BITS; ++i) f[i] ^= right[i];
      memcpy(right, left, CIPHER_HALF_BITS);
      memcpy(left, f, CIPHER_HALF_BITS);
    }
  }
  if (!decipher && !g_cipherDifferences.noFinalSwap) swapHalves();
  // The result reaches `output` only through g_cipherState.block, by way of BitsToBytes.
  Permute(g_cipherState.block, halves, kFinalPermutation, CIPHER_BLOCK_BITS);
  BitsToBytes(output);
}

int DecryptBuffer(uint8_t* buffer, int length) {
  // The subkeys are set even when nothing is then deciphered.
  CipherSetKey();
  if (buffer == nullptr || length <= 0) return 0;
  // Rounds up: a length of 20 gives 3 blocks and a return of 24.
  int blocks = (length + CIPHER_BLOCK_SIZE - 1) / CIPHER_BLOCK_SIZE;
  for (int i = 0; i < blocks; ++i) {
    uint8_t* block = buffer + i * CIPHER_BLOCK_SIZE;
    CipherRunBlock(block, block, true);
  }
  return blocks * CIPHER_BLOCK_SIZE;
}
