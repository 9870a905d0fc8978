// Global memory blocks and the stream over them.
#include <cstring>

#include "plat/global_mem.h"
#include "tests/support/gdip_fixture.h"

using PlatMemStream = GdipTest;

// Walks a fixed and a moveable block through allocation, locking and freeing. The fixture's leak
// check needs both freed by the end.
TEST_F(PlatMemStream, GlobalBlocks) {
    EXPECT_EQ(GlobalAlloc(0x1000, 4), nullptr);
    HGLOBAL f = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, 10);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(GlobalSize(f), 10u);
    uint8_t* p = (uint8_t*)GlobalLock(f);
    for (int i = 0; i < 10; i++) EXPECT_EQ(p[i], 0);
    EXPECT_EQ(GlobalUnlock(f), 0);
    HGLOBAL m = GlobalAlloc(GMEM_MOVEABLE | GMEM_NODISCARD | GMEM_ZEROINIT, 7);
    ASSERT_NE(GlobalLock(m), nullptr);
    ASSERT_NE(GlobalLock(m), nullptr);
    // Locks on a moveable block are counted: after two locks the first unlock still reports a held
    // lock, and the second brings the count to 0.
    EXPECT_NE(GlobalUnlock(m), 0);  // one lock left
    EXPECT_EQ(GlobalUnlock(m), 0);
    IStream* s;
    EXPECT_EQ(CreateStreamOnHGlobal(f, 0, &s), E_INVALIDARG);  // fixed blocks cannot back a stream
    // The refused stream never took the block over, so freeing it stays with the test. A null
    // result means success.
    EXPECT_EQ(GlobalFree(f), nullptr);
    EXPECT_EQ(GlobalFree(m), nullptr);
}

// Runs one stream through a fixed sequence of calls. The stream is created with 1 as its second
// argument and so owns the block: there is no GlobalFree here, and h is valid only until the last
// Release.
TEST_F(PlatMemStream, StreamRules) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 4);
    std::memcpy(GlobalLock(h), "abcd", 4);
    GlobalUnlock(h);
    IStream* s;
    ASSERT_EQ(CreateStreamOnHGlobal(h, 1, &s), S_OK);
    HGLOBAL back;
    ASSERT_EQ(GetHGlobalFromStream(s, &back), S_OK);
    // The stream works on this very handle, which lets the test look at the stream's bytes later
    // by locking h.
    EXPECT_EQ(back, h);
    // One call and its expected outcome. The rows share one stream, so each depends on the
    // position and size left by those before it; inserting or moving a row changes what the later
    // ones must expect.
    struct Step {
        enum { Read, Write, Seek, SetSize, Stat } op;
        int64_t arg;   // bytes, seek offset or new size
        DWORD origin;  // for Seek
        HRESULT result;
        uint64_t value;  // bytes moved, new position or size
    };
    const Step steps[] = {
        {Step::Stat, 0, 0, S_OK, 4},
        {Step::Read, 3, 0, S_OK, 3},
        {Step::Read, 3, 0, S_FALSE, 1},  // short at the end
        {Step::Read, 3, 0, S_FALSE, 0},
        {Step::Seek, -1, STREAM_SEEK_SET, STG_E_INVALIDFUNCTION, 4},  // before 0: position kept
        {Step::Seek, 6, STREAM_SEEK_CUR, S_OK, 10},
        {Step::Write, 2, 0, S_OK, 2},  // grows with a zero gap 4..9
        {Step::Stat, 0, 0, S_OK, 12},
        {Step::Seek, -2, STREAM_SEEK_END, S_OK, 10},
        {Step::Seek, 7, 9, STG_E_INVALIDFUNCTION, 10},
        {Step::SetSize, 5, 0, S_OK, 5},
        {Step::Stat, 0, 0, S_OK, 5},
    };
    uint8_t buf[16];
    for (size_t i = 0; i < std::size(steps); i++) {
        const Step& st = steps[i];
        // No row expects 99, so a call that leaves the count unset is noticed, also where 0 bytes
        // are expected.
        ULONG n = 99;
        ULARGE_INTEGER pos{0};
        STATSTG stat{};
        switch (st.op) {
            case Step::Read:
                EXPECT_EQ(s->Read(buf, (ULONG)st.arg, &n), st.result) << i;
                EXPECT_EQ(n, st.value) << i;
                break;
            case Step::Write:
                EXPECT_EQ(s->Write("xy", (ULONG)st.arg, &n), st.result) << i;
                EXPECT_EQ(n, st.value) << i;
                break;
            case Step::Seek:
                EXPECT_EQ(s->Seek({st.arg}, st.origin, &pos), st.result) << i;
                // Asks for the position again with a move of 0, so a refused seek is checked by
                // where the stream really stands and not by what the failed call left in pos.
                s->Seek({0}, STREAM_SEEK_CUR, &pos);
                EXPECT_EQ(pos.QuadPart, st.value) << i;
                break;
            case Step::SetSize:
                // The row's value is not compared here; the Stat row that follows checks the new
                // size.
                EXPECT_EQ(s->SetSize({(uint64_t)st.arg}), st.result) << i;
                break;
            case Step::Stat:
                EXPECT_EQ(s->Stat(&stat, STATFLAG_NONAME), st.result) << i;
                EXPECT_EQ(stat.cbSize.QuadPart, st.value) << i;
                break;
        }
    }
    const uint8_t* p = (const uint8_t*)GlobalLock(h);
    // Byte 4 is the first byte of the zero gap made by writing at 10 in a stream of 4. Cutting the
    // size to 5 dropped the rest, including the "xy" at 10 and 11.
    EXPECT_EQ(std::memcmp(p, "abcd\0", 5), 0);
    GlobalUnlock(h);
    // Growing a locked block is refused and leaves the stream as it was.
    GlobalLock(h);
    EXPECT_EQ(s->SetSize({100}), STG_E_MEDIUMFULL);
    // Moves to position 5, the end, so that even a single byte needs a bigger block.
    s->Seek({0}, STREAM_SEEK_END, nullptr);
    ULONG n;
    EXPECT_EQ(s->Write("x", 1, &n), STG_E_MEDIUMFULL);
    EXPECT_EQ(GlobalSize(h), 5u);
    GlobalUnlock(h);
    // The second reference shows that only the last Release ends the stream: the counts go 2, 1,
    // 0.
    s->AddRef();
    EXPECT_EQ(s->Release(), 1u);
    EXPECT_EQ(s->Release(), 0u);  // frees the block: the fixture checks nothing is left
}

// A null handle makes the stream allocate its own block, and the 0 leaves that block alive after
// the last Release. The handle must be fetched while the stream exists, and the caller then has to
// free it.
TEST_F(PlatMemStream, StreamKeepsBlockWhenNotAsked) {
    IStream* s;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, 0, &s), S_OK);
    ULONG n;
    s->Write("hello", 5, &n);
    HGLOBAL h;
    GetHGlobalFromStream(s, &h);
    s->Release();
    // Asked after the stream is gone: the block is still there, with the size of what was written.
    EXPECT_EQ(GlobalSize(h), 5u);
    GlobalFree(h);
}
