// The block cipher of the stored-password file: DES with every table of the standard and
// three differences (bit numbering, substitution-box output order, no final swap), so that a
// standard implementation cannot read the file. The working state is process-wide, one bit a
// byte, and not reentrant: the client deciphers on its UI thread only, once per start.
#pragma once

#include <stdint.h>

enum {
  CIPHER_BLOCK_SIZE = 8,
  CIPHER_BLOCK_BITS = 64,
  CIPHER_HALF_BITS = 32,
  CIPHER_SUBKEY_BITS = 48,
  CIPHER_ROUNDS = 16,
};

// The fixed key of the stored-password file: the 8 characters "r7$Kw!3m".
extern const uint8_t kCipherKey[CIPHER_BLOCK_SIZE];

// Which of the three differences from the standard are in force. The file is written with
// all three; tests switch them off to compare with the standard's own answers, the program
// never does.
struct CipherDifferences {
  bool lowBitFirst;       // bit 1 of a value is the lowest bit of its first byte
  bool boxValueLowFirst;  // a box's 4-bit value gives its output bits lowest bit first
  bool noFinalSwap;       // the halves enter the inverse initial permutation unswapped
};
extern CipherDifferences g_cipherDifferences;

// The working state: the 64-bit block and the 16 subkeys, each bit in a byte of its own.
struct CipherState {
  uint8_t block[CIPHER_BLOCK_BITS];
  uint8_t subkeys[CIPHER_ROUNDS][CIPHER_SUBKEY_BITS];
};
extern CipherState g_cipherState;

// Computes the 16 subkeys from `key` (the file's key unless a test gives another).
void CipherSetKey(const uint8_t key[CIPHER_BLOCK_SIZE] = kCipherKey);
// Runs one block through the cipher with the current subkeys, enciphering or deciphering.
// `output` may be `input`.
void CipherRunBlock(uint8_t output[CIPHER_BLOCK_SIZE], const uint8_t input[CIPHER_BLOCK_SIZE],
                    bool decipher);
// Replaces the 32-bit `half` by the round function f(half, subkey).
void CipherRound(uint8_t half[CIPHER_HALF_BITS], const uint8_t subkey[CIPHER_SUBKEY_BITS]);
// The eight substitution boxes: 48 expanded, key-mixed bits in, 32 bits out.
void CipherSBox(const uint8_t input[CIPHER_SUBKEY_BITS], uint8_t output[CIPHER_HALF_BITS]);
// Packs the 64 working bits of g_cipherState.block into 8 bytes.
void BitsToBytes(uint8_t output[CIPHER_BLOCK_SIZE]);

// Computes the subkeys of the file's key, then deciphers ceil(length / 8) blocks in place
// from the start of `buffer`, each by itself; the last block of a length that is not a
// multiple of 8 takes the bytes that follow it in the buffer. Returns the bytes processed
// (8 a block); 0 for a length of 0 or less.
int DecryptBuffer(uint8_t* buffer, int length);
