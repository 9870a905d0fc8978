// Byte sinks, typed streams and the global-memory and screen-DC guards.
#include "docfile/sink.h"

#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "docfile/fileops.h"
#include "kernel/heap.h"
#include "plat/fileio.h"
#include "plat/gdi.h"
#include "plat/textconv.h"

namespace {

// A byte count between 0 and the unlimited mark, from 64-bit arithmetic that cannot overflow.
int32_t clampCount(int64_t n) {
    // A size of 3,000,000,000 gives 2,147,483,647; a position 2 bytes past the end gives 0 instead
    // of -2.
    return int32_t(std::clamp<int64_t>(n, 0, kSinkUnlimited));
}

void reverse(void* value, int size) {
    auto* b = static_cast<uint8_t*>(value);
    std::reverse(b, b + size);
}

}  // namespace

bool tvk_CSink::CanRead() {
    // Goes through the virtual count, so a subclass that overrides ReadableCount needs no CanRead
    // of its own.
    return ReadableCount() > 0;
}
bool tvk_CSink::CanWrite() {
    return WritableCount() > 0;
}
int32_t tvk_CSink::ReadableCount() {
    return 0;
}
int32_t tvk_CSink::WritableCount() {
    return 0;
}
int32_t tvk_CSink::Length() {
    return 0;
}
void tvk_CSink::ReservedA(int32_t) {}
int32_t tvk_CSink::Position() {
    return 0;
}
void tvk_CSink::SetPosition(int32_t) {}
int32_t tvk_CSink::Rewind() {
    ReservedB();
    return 0;
}
void tvk_CSink::ReservedB() {}

// Sink over a stream handle. Sizes and positions are unsigned 32-bit in the stream; the counts
// are taken in 64 bits and held to 0x7FFFFFFF, so a stream beyond 2 GiB cannot turn them negative.

tvk_charade_CSink::tvk_charade_CSink(StreamHandle handle) : handle_(handle) {
    recount();
}

void tvk_charade_CSink::recount() {
    uint32_t size, position;
    if (int rc = StreamGetSize(handle_, &size)) throw DvnErrTag(rc);
    if (int rc = StreamTell(handle_, &position)) throw DvnErrTag(rc);
    // The count is cached from here on: Read only subtracts from it, and it is taken afresh when
    // SetPosition calls this again.
    readable_ = clampCount(int64_t(size) - int64_t(position));
    // Also lifts the 0 that a failed write leaves behind.
    writable_ = kSinkUnlimited;
}

int32_t tvk_charade_CSink::Length() {
    uint32_t size;
    if (int rc = StreamGetSize(handle_, &size)) throw DvnErrTag(rc);
    return clampCount(size);
}

int32_t tvk_charade_CSink::Position() {
    uint32_t position;
    if (int rc = StreamTell(handle_, &position)) throw DvnErrTag(rc);
    return clampCount(position);
}

void tvk_charade_CSink::SetPosition(int32_t position) {
    if (int rc = StreamSeek(handle_, position, 0)) throw DvnErrTag(rc);
    recount();
}

int32_t tvk_charade_CSink::Rewind() {
    SetPosition(0);
    // SetPosition has just recounted from position 0, so this is the whole length, held to the
    // clamp.
    return readable_;
}

void tvk_charade_CSink::Read(void* buffer, int32_t count) {
    if (count <= 0) return;
    if (int rc = StreamRead(uint32_t(count), buffer, handle_)) {
        // After a failure CanRead answers false until a SetPosition recounts, which also ends
        // loops that poll it, such as the draining in the limiting sink.
        readable_ = 0;
        throw DvnErrTag(rc);
    }
    readable_ = std::max(readable_ - count, 0);
}

int32_t tvk_charade_CSink::Write(const void* buffer, int32_t count) {
    if (count <= 0) return writable_;
    if (int rc = StreamWrite(uint32_t(count), buffer, handle_)) {
        writable_ = 0;
        throw DvnErrTag(rc);
    }
    // The unlimited mark is no quantity; subtracting from it would turn it into an ordinary limit
    // that runs down.
    if (writable_ != kSinkUnlimited) writable_ = std::max(writable_ - count, 0);
    return writable_;
}

// Sink over a buffered file. errno is cleared before each call, so a failure reports its own.

tvk_COS_FileSink::tvk_COS_FileSink(FILE* file) : file_(file) {
    // The virtual calls made by recount resolve to this class during construction, so an override
    // in a subclass would not be used here.
    recount();
}

void tvk_COS_FileSink::recount() {
    readable_ = clampCount(int64_t(Length()) - int64_t(Position()));
    writable_ = kSinkUnlimited;
}

int32_t tvk_COS_FileSink::Length() {
    errno = 0;
    uint32_t size;
    if (int rc = FileGetSize(file_, &size)) throw DvnErrTag(rc);
    return clampCount(size);
}

int32_t tvk_COS_FileSink::Position() {
    errno = 0;
    off_t at = ftello(file_);
    if (at < 0) throw DvnErrTag(ErrnoToFileError());
    return clampCount(at);
}

void tvk_COS_FileSink::SetPosition(int32_t position) {
    errno = 0;
    if (fseeko(file_, position, SEEK_SET) != 0) throw DvnErrTag(ErrnoToFileError());
    recount();
}

void tvk_COS_FileSink::Read(void* buffer, int32_t count) {
    if (count <= 0) return;
    errno = 0;
    if (std::fread(buffer, 1, size_t(count), file_) != size_t(count)) {
        readable_ = 0;
        // The code is taken before clearerr, which wipes the end-of-file and error flags of the
        // file.
        int rc = ErrnoToFileErrorAtEnd(file_);
        clearerr(file_);
        throw DvnErrTag(rc);
    }
    readable_ = std::max(readable_ - count, 0);
}

int32_t tvk_COS_FileSink::Write(const void* buffer, int32_t count) {
    if (count <= 0) return writable_;
    errno = 0;
    if (plat::FileWrite(buffer, size_t(count), file_) != size_t(count)) {
        writable_ = 0;
        throw DvnErrTag(ErrnoToFileError());
    }
    if (writable_ != kSinkUnlimited) writable_ = std::max(writable_ - count, 0);
    return writable_;
}

// Limiting read sink.

tvk_CLimitingReadSink::~tvk_CLimitingReadSink() {
    // A destructor must not throw: a failing inner read ends the draining instead of the process.
    try {
        // With a limit of 10 and 6 bytes read, 4 more are consumed here. The inner sink must
        // therefore outlive this one. The loop also ends when the inner sink runs out first.
        while (remaining_ > 0 && inner_->CanRead()) {
            uint8_t byte;
            inner_->Read(&byte, 1);
            --remaining_;
        }
    } catch (...) {
        remaining_ = 0;
    }
}

int32_t tvk_CLimitingReadSink::ReadableCount() {
    return std::min(remaining_, inner_->ReadableCount());
}

void tvk_CLimitingReadSink::Read(void* buffer, int32_t count) {
    // With 3 bytes left and a count of 5, the buffer gets 3 bytes, the limit falls to 0 and the
    // exception follows. A zero or negative count reads nothing and does not throw.
    int32_t allowed = std::min(remaining_, count);
    if (allowed > 0) {
        inner_->Read(buffer, allowed);
        // Reached only when the inner read did not throw, so a failed read does not use up the
        // limit.
        remaining_ -= allowed;
    }
    if (allowed < count) throw std::underflow_error("tvk_CLimitingReadSink - underflow");
}

int32_t tvk_CLimitingReadSink::Write(const void*, int32_t) {
    throw std::overflow_error("tvk_CLimitingReadSink - overflow");
}

// Typed reading.

void tvk_CReadStream::readSwapped(void* value, int size) {
    sink->Read(value, size);
    // The swap works on the bytes in place: 12 34 becomes 34 12. When the read throws, it is not
    // reached.
    if (swap) reverse(value, size);
}

uint8_t tvk_CReadStream::ReadU8() {
    uint8_t v;
    sink->Read(&v, 1);
    return v;
}
int8_t tvk_CReadStream::ReadS8() {
    // The conversion keeps the bits, so byte FF becomes -1. The wider signed readers work the same
    // way on the value already swapped.
    return int8_t(ReadU8());
}
char tvk_CReadStream::ReadChar() {
    return char(ReadU8());
}
bool tvk_CReadStream::ReadBool() {
    // Any nonzero byte counts as true, while WriteBool stores only 0 or 1; a stored 2 read and
    // written again becomes 1.
    return ReadU8() != 0;
}
uint16_t tvk_CReadStream::ReadU16() {
    uint16_t v;
    readSwapped(&v, 2);
    return v;
}
int16_t tvk_CReadStream::ReadS16() {
    return int16_t(ReadU16());
}
uint32_t tvk_CReadStream::ReadU32() {
    uint32_t v;
    readSwapped(&v, 4);
    return v;
}
int32_t tvk_CReadStream::ReadS32() {
    return int32_t(ReadU32());
}
float tvk_CReadStream::ReadFloat() {
    float v;
    readSwapped(&v, 4);
    return v;
}
double tvk_CReadStream::ReadDouble() {
    double v;
    readSwapped(&v, 8);
    return v;
}

void tvk_CReadStream::Skip(int32_t count) {
    // Reading instead of seeking makes the skipped bytes count against a limiting sink, whose
    // SetPosition does nothing. A zero or negative count skips nothing.
    for (int32_t i = 0; i < count; ++i) ReadU8();
}

void tvk_CReadStream::ReadRaw(void* buffer, int32_t count) {
    sink->Read(buffer, count);
}
void tvk_CReadStream::ReadRaw(uint8_t* buffer, int32_t count) {
    sink->Read(buffer, count);
}

void tvk_CReadStream::readArray(void* values, int32_t count, int size) {
    if (count <= 0) return;
    // Multiplied in 64 bits: 300,000,000 doubles make 2,400,000,000 bytes, which 32 bits signed
    // cannot hold. The check comes before the read, so an array refused here consumes nothing from
    // the sink.
    int64_t bytes = int64_t(count) * size;
    if (bytes > kSinkUnlimited) throw std::length_error("array too long");
    sink->Read(values, int32_t(bytes));
    if (swap)
        for (int32_t i = 0; i < count; ++i) reverse(static_cast<uint8_t*>(values) + i * size, size);
}

void tvk_CReadStream::Read16Array(uint16_t* values, int32_t count) {
    // Only the element size matters to the shared routine, since swapping reverses bytes whatever
    // their type; signed, unsigned and floating-point arrays take the same path.
    readArray(values, count, 2);
}
void tvk_CReadStream::Read16Array(int16_t* values, int32_t count) {
    readArray(values, count, 2);
}
void tvk_CReadStream::Read32Array(uint32_t* values, int32_t count) {
    readArray(values, count, 4);
}
void tvk_CReadStream::Read32Array(int32_t* values, int32_t count) {
    readArray(values, count, 4);
}
void tvk_CReadStream::Read32Array(float* values, int32_t count) {
    readArray(values, count, 4);
}
void tvk_CReadStream::ReadDoubleArray(double* values, int32_t count) {
    readArray(values, count, 8);
}

// Typed writing.

void tvk_CWriteStream::writeSwapped(const void* value, int size) {
    // Eight bytes hold the widest value, a double; a caller with a larger size would overrun the
    // array. Swapping this copy leaves the caller's value alone.
    uint8_t bytes[8];
    std::memcpy(bytes, value, size);
    if (swap) reverse(bytes, size);
    sink->Write(bytes, size);
}

void tvk_CWriteStream::WriteU8(uint8_t value) {
    sink->Write(&value, 1);
}
void tvk_CWriteStream::WriteS8(int8_t value) {
    WriteU8(uint8_t(value));
}
void tvk_CWriteStream::WriteChar(char value) {
    WriteU8(uint8_t(value));
}
void tvk_CWriteStream::WriteBool(bool value) {
    WriteU8(value ? 1 : 0);
}
void tvk_CWriteStream::WriteU16(uint16_t value) {
    writeSwapped(&value, 2);
}
void tvk_CWriteStream::WriteS16(int16_t value) {
    writeSwapped(&value, 2);
}
void tvk_CWriteStream::WriteU32(uint32_t value) {
    writeSwapped(&value, 4);
}
void tvk_CWriteStream::WriteS32(int32_t value) {
    writeSwapped(&value, 4);
}
void tvk_CWriteStream::WriteFloat(float value) {
    writeSwapped(&value, 4);
}
void tvk_CWriteStream::WriteDouble(double value) {
    writeSwapped(&value, 8);
}

void tvk_CWriteStream::WriteRaw(const void* buffer, int32_t count) {
    sink->Write(buffer, count);
}
void tvk_CWriteStream::WriteRaw(const uint8_t* buffer, int32_t count) {
    sink->Write(buffer, count);
}

void tvk_CWriteStream::writeArray(const void* values, int32_t count, int size) {
    if (count <= 0) return;
    int64_t bytes = int64_t(count) * size;
    // Checked before the first write, so an array that is too long leaves the sink untouched.
    if (bytes > kSinkUnlimited) throw std::length_error("array too long");
    if (!swap) {
        sink->Write(values, int32_t(bytes));
        return;
    }
    // A write that throws midway leaves the earlier elements in the sink.
    for (int32_t i = 0; i < count; ++i)
        writeSwapped(static_cast<const uint8_t*>(values) + int64_t(i) * size, size);
}

void tvk_CWriteStream::Write16Array(const uint16_t* values, int32_t count) {
    writeArray(values, count, 2);
}
void tvk_CWriteStream::Write32Array(const uint32_t* values, int32_t count) {
    writeArray(values, count, 4);
}
void tvk_CWriteStream::WriteFloatArray(const float* values, int32_t count) {
    writeArray(values, count, 4);
}
void tvk_CWriteStream::WriteDoubleArray(const double* values, int32_t count) {
    writeArray(values, count, 8);
}

// Global memory.

GlobalBlock::GlobalBlock(const GlobalBlock& other) {
    *this = other;
}

GlobalBlock& GlobalBlock::operator=(const GlobalBlock& other) {
    // Without this test, Reset would free the very block that is about to be copied.
    if (this == &other) return *this;
    // The old block goes first, so when the allocation or a lock below throws, this owner is left
    // empty.
    Reset();
    if (!other.block_) return *this;
    size_t size = GlobalSize(other.block_);
    HGLOBAL copy = GlobalAlloc(GMEM_FIXED, size);
    if (!copy) throw std::bad_alloc();
    // Holds the copy while the locks are taken; if one throws, the copy is freed. The inner scope
    // unlocks both blocks before ownership passes on.
    GlobalBlock owner(copy);
    {
        GlobalBlockLock from(other.block_);
        GlobalBlockLock to(copy);
        if (size) std::memcpy(to.Data(), from.Data(), size);
    }
    block_ = owner.Release();
    return *this;
}

void GlobalBlock::Reset() {
    if (block_) GlobalFree(block_);
    block_ = nullptr;
}

HGLOBAL GlobalBlock::Release() {
    HGLOBAL block = block_;
    block_ = nullptr;
    return block;
}

void GlobalBlockResize(GlobalBlock* owner, size_t bytes) {
    if (owner->Get()) {
        if (!GlobalReAlloc(owner->Get(), bytes, GMEM_MOVEABLE)) throw std::bad_alloc();
        return;
    }
    // The assignment below makes a deep copy, so the owner ends up with a second block and this
    // one is freed on return.
    GlobalBlock fresh(GlobalAlloc(GMEM_FIXED, bytes));
    if (!fresh.Get()) throw std::bad_alloc();
    *owner = fresh;
}

GlobalBlockLock::GlobalBlockLock(HGLOBAL block) : block_(block), data_(GlobalLock(block)) {
    (void)reserved_;
    // A constructor that throws gets no destructor call, so a failed lock is never followed by an
    // unlock.
    if (!data_) throw tvk_XPlatformError(int32_t(GetLastError()));
}

ScreenPaletteDC::ScreenPaletteDC() : dc_(GetDC(nullptr)) {
    if (!dc_) throw tvk_XPlatformError(int32_t(GetLastError()));
}

ScreenPaletteDC::~ScreenPaletteDC() {
    // The null window matches the one given to GetDC.
    ReleaseDC(nullptr, dc_);
}

void* AllocHalving(int32_t* size, int32_t minimum) {
    int32_t n = *size;
    void* block = nullptr;
    // For a size of 1000 and a minimum of 200 the tries are 1000, 500 and 250; 125 is too small,
    // so the result is null and 0. The test against 0 ends the loop when the minimum is 0 or
    // negative.
    while (!block && n >= minimum && n > 0) {
        block = KernelAlloc(size_t(n), kAllocNoReserve);
        if (!block) n /= 2;
    }
    *size = block ? n : 0;
    return block;
}
