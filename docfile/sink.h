// Byte sinks and typed streams: a small object-oriented byte layer beside the stream handles. A
// sink moves raw bytes to and from one backing store and counts what may still be read and
// written; a typed stream on a sink reads and writes integers, floating-point numbers and arrays,
// big-endian by default. Failures inside the layer are exceptions; the code that builds a sink
// catches everything at its boundary and returns a kernel result code (see dibrecord.h). The
// module also holds the global-memory owner and lock guard and the screen DC guard that the bitmap
// record uses.
#pragma once

#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include "docfile/stream.h"
#include "plat/global_mem.h"
#include "plat/win_types.h"

// A platform failure: the operating system's error code (or 8 for a block shorter than its
// bitmap header claims). The message is empty.
class tvk_XPlatformError : public std::runtime_error {
  public:
    explicit tvk_XPlatformError(int32_t code) : std::runtime_error(""), code_(code) {}
    int32_t Code() const { return code_; }

  private:
    int32_t code_;
};

// A kernel result code thrown by the sinks over stream handles and files.
enum DvnErrTag : int32_t {};

// 0x7FFFFFFF in a writable count means unlimited: writes do not decrease it.
inline constexpr int32_t kSinkUnlimited = 0x7FFFFFFF;

// Abstract byte sink.
class tvk_CSink {
  public:
    virtual ~tvk_CSink() = default;
    virtual bool CanRead();             // ReadableCount above 0
    virtual bool CanWrite();            // WritableCount above 0
    virtual int32_t ReadableCount();    // bytes that may still be read (base: 0)
    virtual int32_t WritableCount();    // bytes that may still be written (base: 0)
    virtual int32_t Length();           // total length of the backing store (base: 0)
    virtual void ReservedA(int32_t);    // empty
    virtual int32_t Position();         // current position (base: 0)
    virtual void SetPosition(int32_t);  // absolute position (base: nothing)
    virtual int32_t Rewind();           // back to 0; the base only calls ReservedB
    virtual void ReservedB();           // empty
    virtual void Read(void* buffer, int32_t count) = 0;
    virtual int32_t Write(const void* buffer, int32_t count) = 0;  // the writable count after
};

// A sink over a kernel stream handle (not owned). Stream results are thrown as DvnErrTag.
class tvk_charade_CSink : public tvk_CSink {
  public:
    explicit tvk_charade_CSink(StreamHandle handle);
    int32_t ReadableCount() override { return readable_; }
    int32_t WritableCount() override { return writable_; }
    int32_t Length() override;
    int32_t Position() override;
    void SetPosition(int32_t position) override;
    int32_t Rewind() override;
    void Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;

  private:
    void recount();
    StreamHandle handle_;
    int32_t readable_ = 0;
    int32_t writable_ = kSinkUnlimited;
};

// A sink over a buffered file (not owned). Failing calls throw the mapped errno as DvnErrTag.
class tvk_COS_FileSink : public tvk_CSink {
  public:
    explicit tvk_COS_FileSink(FILE* file);
    int32_t ReadableCount() override { return readable_; }
    int32_t WritableCount() override { return writable_; }
    int32_t Length() override;
    int32_t Position() override;
    void SetPosition(int32_t position) override;
    void Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;

  private:
    void recount();
    FILE* file_;
    int32_t readable_ = 0;
    int32_t writable_ = kSinkUnlimited;
};

// Passes the counts and the position to an inner sink (not owned); reading and writing stay to
// the subclass.
class tvk_CSinkAdapter : public tvk_CSink {
  public:
    explicit tvk_CSinkAdapter(tvk_CSink* inner) : inner_(inner) {}
    int32_t ReadableCount() override { return inner_->ReadableCount(); }
    int32_t WritableCount() override { return inner_->WritableCount(); }
    int32_t Length() override { return inner_->Length(); }
    void ReservedA(int32_t value) override { inner_->ReservedA(value); }
    int32_t Position() override { return inner_->Position(); }
    void SetPosition(int32_t position) override { inner_->SetPosition(position); }

  protected:
    tvk_CSink* inner_;
};

// Reads at most limit bytes from the inner sink. Destruction drains what is left of the limit, so
// the inner sink ends up after the limited section; a failing read there stops the draining.
class tvk_CLimitingReadSink : public tvk_CSinkAdapter {
  public:
    tvk_CLimitingReadSink(tvk_CSink* inner, int32_t limit)
        : tvk_CSinkAdapter(inner), remaining_(limit > 0 ? limit : 0) {}
    ~tvk_CLimitingReadSink() override;
    int32_t ReadableCount() override;
    int32_t WritableCount() override { return 0; }
    int32_t Length() override { return remaining_; }
    void SetPosition(int32_t) override {}
    // Reads min(remaining, count) bytes, then throws std::underflow_error when that was short.
    void Read(void* buffer, int32_t count) override;
    // Always throws std::overflow_error.
    int32_t Write(const void* buffer, int32_t count) override;

  private:
    int32_t remaining_;
};

// A typed stream on a sink (not owned). swap 1 (the default) stores multi-byte values big-endian.
class tvk_CStream {
  public:
    explicit tvk_CStream(tvk_CSink* sink) : sink(sink) {}
    virtual ~tvk_CStream() = default;
    virtual bool SwapsBytes() { return swap != 0; }

    tvk_CSink* sink;   // the sink the stream reads or writes
    uint8_t swap = 1;  // 1: every multi-byte value is byte-swapped
};

class tvk_CReadStream : public tvk_CStream {
  public:
    using tvk_CStream::tvk_CStream;
    uint8_t ReadU8();
    int8_t ReadS8();
    char ReadChar();
    bool ReadBool();
    uint16_t ReadU16();
    int16_t ReadS16();
    uint32_t ReadU32();
    int32_t ReadS32();
    float ReadFloat();
    double ReadDouble();
    void Skip(int32_t count);                   // one byte at a time
    void ReadRaw(void* buffer, int32_t count);  // never swapped
    void ReadRaw(uint8_t* buffer, int32_t count);
    // One read of the whole array, then each element swapped in place.
    void Read16Array(uint16_t* values, int32_t count);
    void Read16Array(int16_t* values, int32_t count);
    void Read32Array(uint32_t* values, int32_t count);
    void Read32Array(int32_t* values, int32_t count);
    void Read32Array(float* values, int32_t count);
    void ReadDoubleArray(double* values, int32_t count);

  private:
    void readSwapped(void* value, int size);
    void readArray(void* values, int32_t count, int size);
};

class tvk_CWriteStream : public tvk_CStream {
  public:
    using tvk_CStream::tvk_CStream;
    void WriteU8(uint8_t value);
    void WriteS8(int8_t value);
    void WriteChar(char value);
    void WriteBool(bool value);
    void WriteU16(uint16_t value);
    void WriteS16(int16_t value);
    void WriteU32(uint32_t value);
    void WriteS32(int32_t value);
    void WriteFloat(float value);
    void WriteDouble(double value);
    void WriteRaw(const void* buffer, int32_t count);  // never swapped
    void WriteRaw(const uint8_t* buffer, int32_t count);
    // With swapping, each element is copied, swapped and written by itself; the caller's array is
    // left unchanged. Without, one write of the whole array.
    void Write16Array(const uint16_t* values, int32_t count);
    void Write32Array(const uint32_t* values, int32_t count);
    void WriteFloatArray(const float* values, int32_t count);
    void WriteDoubleArray(const double* values, int32_t count);

  private:
    void writeSwapped(const void* value, int size);
    void writeArray(const void* values, int32_t count, int size);
};

// Owner of one global-memory block (null when empty). Copies are deep.
class GlobalBlock {
  public:
    GlobalBlock() = default;
    explicit GlobalBlock(HGLOBAL block) : block_(block) {}
    GlobalBlock(const GlobalBlock& other);
    GlobalBlock& operator=(const GlobalBlock& other);
    ~GlobalBlock() { Reset(); }
    HGLOBAL Get() const { return block_; }
    // Frees the block.
    void Reset();
    // Hands the block to the caller; the owner is empty afterwards.
    HGLOBAL Release();

  private:
    HGLOBAL block_ = nullptr;
};

// Resizes the owner's block to bytes (an empty owner gets a new fixed block); throws
// std::bad_alloc when that fails, leaving the block as it was.
void GlobalBlockResize(GlobalBlock* owner, size_t bytes);

// Locks a block for the guard's lifetime; a block that cannot be locked throws
// tvk_XPlatformError.
class GlobalBlockLock {
  public:
    explicit GlobalBlockLock(HGLOBAL block);
    ~GlobalBlockLock() { GlobalUnlock(block_); }
    GlobalBlockLock(const GlobalBlockLock&) = delete;
    GlobalBlockLock& operator=(const GlobalBlockLock&) = delete;
    void* Data() const { return data_; }

  private:
    HGLOBAL block_;
    uint32_t reserved_ = 0;
    void* data_;
};

// The screen DC for the guard's lifetime; the layer's surfaces are true-colour, so no palette is
// selected. Throws tvk_XPlatformError when the DC cannot be had.
class ScreenPaletteDC {
  public:
    ScreenPaletteDC();
    ~ScreenPaletteDC();
    ScreenPaletteDC(const ScreenPaletteDC&) = delete;
    ScreenPaletteDC& operator=(const ScreenPaletteDC&) = delete;
    HDC Get() const { return dc_; }

  private:
    HDC dc_;
};

// Tries to allocate *size bytes from the kernel heap, halving the size after each failure while it
// is at least minimum (and above 0). Stores the size obtained, or 0, in *size; returns the block
// or null.
void* AllocHalving(int32_t* size, int32_t minimum);
