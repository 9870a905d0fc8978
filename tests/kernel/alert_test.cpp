// Alerts: the alert table's rows, messages through a recording shell, and deferred message boxes.
#include "kernel/alert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "app/shellsvc.h"
#include "kernel/deferred.h"
#include "kernel/heap.h"
#include "kernel/strgroup.h"
#include "tests/support/failing_allocator.h"

namespace {

// One message the shell was asked to show.
struct Shown {
    std::string kind;  // "error" or "box"
    std::u16string caption, text;
    // The value -1 marks a field that this kind of message does not carry: a box has no note flag
    // and no extra number.
    int noteFlag = -1, extra = -1, quiet = -1;
    uint32_t flags = 0;
    void* owner = nullptr;
    int flagDuring = -1;  // KernelMessageBoxFlag while the message was up
};

// A recording shell: logs every message and answers with `answer`.
struct RecordingShell {
    // The service entries are plain functions without a context argument, so the log and the
    // answer have to be static. Two recording shells alive at once would share them.
    static inline std::vector<Shown> log;
    static inline int answer = 1;
    // Starts as a copy of the default services, so only the two message entries are replaced. The
    // installed pointer refers to this member, so the object must live as long as it is installed.
    ShellServices record = *ShellServicesDefault();
    const ShellServices* previous;

    static int error(int ok, const char16_t* text, const char16_t* caption, int extra, int nested) {
        // The first argument is logged as the note flag and the last as the quiet flag, and the
        // global flag is read while the message counts as being up.
        log.push_back(
            {"error", caption, text, ok, extra, nested, 0, nullptr, KernelMessageBoxFlag});
        return answer;
    }
    static int box(uint32_t flags, const char16_t* text, void* owner, int nested,
                   const char16_t* caption) {
        log.push_back({"box", caption, text, -1, -1, nested, flags, owner, KernelMessageBoxFlag});
        return answer;
    }
    RecordingShell() {
        // A new shell starts with an empty log and the answer 1, so a test that needs another
        // answer must set it after construction.
        log.clear();
        answer = 1;
        record.UiErrorDialog = error;
        record.UiMessageBox = box;
        previous = ShellServicesInstall(&record);
    }
    ~RecordingShell() { ShellServicesInstall(previous); }
};

// Reads an item of string group 9, the group the alert table's caption and text numbers refer to.
std::u16string item9(int n) {
    char16_t buf[1024];
    StrGroupLoadW(9, n, buf, 1024);
    return buf;
}

TEST(AlertTable, RowsAreUniqueAndInsideGroupNine) {
    EXPECT_EQ(std::size(AlertTable), 128u);
    uint16_t first, last;
    ASSERT_TRUE(StrGroupRange(9, &first, &last));
    std::set<int> codes;
    for (const AlertRow& r : AlertTable) {
        SCOPED_TRACE(r.code);
        EXPECT_TRUE(codes.insert(r.code).second) << "duplicate code";
        // Item numbers count from the start of the group, so the highest valid one is last -
        // first.
        EXPECT_LE(r.captionItem, last - first);
        EXPECT_LE(r.textItem, last - first);
        EXPECT_TRUE(r.note == 0 || r.note == 1);
    }
    // Two rows are pinned by position as well, so reordering the table around them is noticed.
    EXPECT_EQ(AlertTable[0].code, 114);
    EXPECT_EQ(AlertTable[122].code, 442);
}

TEST(QuotedStrings, EveryAlertRowHasCaptionAndText) {
    for (const AlertRow& r : AlertTable) {
        SCOPED_TRACE(r.code);
        EXPECT_FALSE(item9(r.captionItem).empty());
        EXPECT_FALSE(item9(r.textItem).empty());
    }
    // Items 6 and 7 are the caption and text shown for a code without a row, so no table row
    // vouches for them here.
    EXPECT_FALSE(item9(6).empty());
    EXPECT_FALSE(item9(7).empty());
}

// The alerts users meet on open, save and motion show the captions and texts their designers
// wrote, shown through the real message path.
TEST(QuotedStrings, AlertsShowTheirQuotedCaptionsAndTexts) {
    struct Case {
        int code;
        std::u16string caption, text;
    };
    const Case cases[] = {
        {12, u"Bilješka o datoteci",
         u"Datoteka je iz različite verzije Dorvanea i sadrži objekte koji se neće prepoznati u "
         u"ovoj verziji. Datoteka će biti otvorena kao kopija bez tih objekata."},
        {8, u"Bilješka o datoteci",
         u"Ovaj dokument može sadržavati sadržaj koji će se izgubiti pri pretvaranju u Orvella "
         u"format. Uporabite opciju Spremite kao za Dorvane dokument kako biste izbjegli gubitak "
         u"tog sadržaja."},
        {102, u"Kretanje",
         u"Animacijska staza trenutno ne postoji. Obnovite ju povlačenjem objekta ili se vratite "
         u"korak prije animiranja."},
        {5, u"Bilješka o datoteci",
         u"Svi objekti u ovome dokumentu ne mogu u potpunosti biti spremljeni u ovome formatu. Da "
         u"biste izbjegli gubitak napravljenog, ponovno spremite ovaj dokument na uobičajeni "
         u"način."},
        {11, u"Bilješka o datoteci",
         u"Dio teksta u ovome dokumentu ne može biti spremljen u odabranom formatu. Uporabite "
         u"opciju Spremite kao za trenutni Dorvane dokument kako biste izbjegli gubitak tog "
         u"sadržaja."},
        {13, u"Bilješka o datoteci",
         u"Neće se svi objekti u ovoj datoteci spremiti u ovom formatu. Kako ne biste izgubili "
         u"uradak, molimo vas prethodno ga spremite u njegovom formatu."},
        {2, u"Bilješka o datoteci",
         u"Datoteka je oštećena ili nepotpuna. Otvorit će se kao kopija s objektima koji su se "
         u"mogli pročitati."},
        {6, u"Bilješka o datoteci",
         u"Ova je datoteka već otvorena. Otvorit će se još jednom kao kopija."},
        // A failed save says what failed; only a refused permission is a locked file.
        {27, u"Problem s datotekom",
         u"Datoteku nije moguće spremiti jer na disku nema dovoljno mjesta."},
        {28, u"Problem s datotekom",
         u"Datoteku nije moguće spremiti jer je otvoreno previše datoteka."},
        {31, u"Problem s datotekom",
         u"Datoteku nije moguće spremiti jer je uređaj javio pogrješku pri pisanju."},
        // The typo of the designers' text is kept.
        {111, u"Kretanje",
         u"Ništa se neće pomaknuti jer se parametar ove tipkeveć imaju svoje vrijednosti."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Constructed inside the loop, which empties the log and lets each case expect exactly one
        // message.
        RecordingShell shell;
        AlertShowError(c.code, 1);
        ASSERT_EQ(shell.log.size(), 1u);
        EXPECT_EQ(shell.log[0].caption, c.caption);
        EXPECT_EQ(shell.log[0].text, c.text);
    }
}

// A failed open never speaks of saving: the file-system codes whose rows tell of a failed save
// show the generic error there; other codes their own rows. A failed save never speaks of a
// download: a folder that is gone says the file cannot be saved there.
TEST(QuotedStrings, AnOpenOrSaveFailureSpeaksOfItsOwnRoad) {
    // The text shown for a code without a row, such as 9999. An open failure also uses it for 22,
    // 27, 28 and 31, whose own texts speak of saving.
    constexpr char16_t kGeneric[] = u"Operaciju nije moguće završiti, pojavila se je pogrješka.";
    const struct {
        // The function under test, so the same code can be checked both ways: 24 is a file not
        // found when opening and a missing folder when saving.
        int (*road)(int, int);
        int code;
        std::u16string caption, text;
    } cases[] = {
        {AlertShowOpenError, 22, u"Pogrješka", kGeneric},
        {AlertShowOpenError, 27, u"Pogrješka", kGeneric},
        {AlertShowOpenError, 28, u"Pogrješka", kGeneric},
        {AlertShowOpenError, 31, u"Pogrješka", kGeneric},
        {AlertShowOpenError, 24, u"Problem s preuzimanjem", u"Tražena datoteka nije pronađena."},
        {AlertShowSaveError, 24, u"Problem s datotekom",
         u"Datoteku nije moguće spremiti jer mapa u koju se sprema ne postoji."},
        {AlertShowSaveError, 27, u"Problem s datotekom",
         u"Datoteku nije moguće spremiti jer na disku nema dovoljno mjesta."},
        {AlertShowSaveError, 22, u"Problem s datotekom",
         u"Izmjene se ne mogu spremiti jer su ili dokument ili lokacija zaključani. Molimo vas "
         u"otključajte ih, ili odaberite Spremite kao kako bi spremili promjene na drugu "
         u"lokaciju."},
        {AlertShowSaveError, 9999, u"Pogrješka", kGeneric},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.road == AlertShowOpenError ? "open " : "save ") << c.code);
        RecordingShell shell;
        c.road(c.code, 1);
        ASSERT_EQ(shell.log.size(), 1u);
        EXPECT_EQ(shell.log[0].caption, c.caption);
        EXPECT_EQ(shell.log[0].text, c.text);
    }
}

// No two rows share a text item: each code's text is its own, so correcting one code's text
// never changes another's.
TEST(QuotedStrings, NoTwoAlertRowsShareATextItem) {
    std::set<int> texts;
    for (const AlertRow& r : AlertTable)
        EXPECT_TRUE(texts.insert(r.textItem).second) << "code " << r.code;
}

struct ErrorCase {
    // The code goes in; the other numbers are the group 9 items and the two values the dialog must
    // receive.
    int code;
    int captionItem, textItem, note, extra;  // captionItem -1: nothing shown
};

TEST(AlertMessages, ShowErrorHandsTheRowToTheDialog) {
    // Codes 0 and 105 show nothing and return 0. Codes without a row, here 9999 and -3, fall back
    // to items 6 and 7 with both numbers 0.
    const ErrorCase cases[] = {
        {100, 0, 1, 0, 0}, {1, 92, 93, 1, 0},  {17, 140, 101, 1, 56}, {120, 48, 49, 0, 3},
        {0, -1, 0, 0, 0},  {105, -1, 0, 0, 0}, {9999, 6, 7, 0, 0},    {-3, 6, 7, 0, 0},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.code);
        RecordingShell shell;
        // An unusual answer proves that the dialog's result is handed back unchanged and is not
        // reduced to 0 or 1.
        shell.answer = 7;
        int r = AlertShowError(c.code, 1);
        if (c.captionItem < 0) {
            EXPECT_EQ(r, 0);
            EXPECT_TRUE(shell.log.empty());
            continue;
        }
        EXPECT_EQ(r, 7);
        ASSERT_EQ(shell.log.size(), 1u);
        const Shown& s = shell.log[0];
        EXPECT_EQ(s.kind, "error");
        EXPECT_EQ(s.caption, item9(c.captionItem));
        EXPECT_EQ(s.text, item9(c.textItem));
        EXPECT_EQ(s.noteFlag, c.note);
        EXPECT_EQ(s.extra, c.extra);
        EXPECT_EQ(s.quiet, 1);
    }
    RecordingShell shell;
    AlertShowError(100, 1);
    EXPECT_EQ(shell.log[0].caption, u"Memorija");
    EXPECT_EQ(shell.log[0].text, u"Nema dovoljno raspoložive memorije za završiti ovu operaciju.");
}

TEST(AlertMessages, AskConfirmButtonsAndAnswers) {
    {
        RecordingShell shell;
        shell.answer = 1;  // Yes
        EXPECT_EQ(AlertAskConfirm(0, 118, 0), 1);
        ASSERT_EQ(shell.log.size(), 1u);
        // The first argument of AlertAskConfirm selects the box flags: 0 gives 0x0C here, and 1
        // gives 0x03 in the next block.
        EXPECT_EQ(shell.log[0].flags, 0x0Cu);
        EXPECT_EQ(shell.log[0].owner, nullptr);
        EXPECT_EQ(shell.log[0].caption, u"Kut nije definiran");
        EXPECT_EQ(shell.log[0].text, item9(45));
    }
    {
        RecordingShell shell;
        shell.answer = 0;  // Cancel
        EXPECT_EQ(AlertAskConfirm(1, 411, 0), 0);
        ASSERT_EQ(shell.log.size(), 1u);
        EXPECT_EQ(shell.log[0].flags, 0x03u);
    }
    {
        RecordingShell shell;
        // Neither code opens a box, but their results differ: code 0 counts as a yes, while 105
        // counts as a no.
        EXPECT_EQ(AlertAskConfirm(0, 0, 0), 1);
        EXPECT_EQ(AlertAskConfirm(0, 105, 0), 0);
        EXPECT_TRUE(shell.log.empty());
    }
}

TEST(AlertMessages, EveryRowShowsItsWholeText) {
    // Some texts are longer than 255 characters (the radians question of a derivative is): the
    // error and the question both show every row's text to its end.
    size_t longest = 0;
    for (const AlertRow& r : AlertTable) {
        SCOPED_TRACE(r.code);
        // The expected text is read through a 1024-unit buffer, so it is not itself cut at 255.
        const std::u16string whole = item9(r.textItem);
        longest = std::max(longest, whole.size());
        RecordingShell shell;
        AlertShowError(r.code, 1);
        AlertAskConfirm(0, r.code, 1);
        ASSERT_EQ(shell.log.size(), 2u);
        EXPECT_EQ(shell.log[0].text, whole);
        EXPECT_EQ(shell.log[1].text, whole);
    }
    // Guards the test itself: if no row had a text longer than 255 characters, the loop would
    // prove nothing about cutting.
    EXPECT_GT(longest, 255u);
}

// The last argument means quiet. A call that is not quiet sets KernelMessageBoxFlag to 1 while its
// message is up and then restores it; a quiet call leaves it alone. The four calls below therefore
// see 1, 0, 1, 0.
TEST(AlertMessages, MessageBoxFlagIsSetOnlyWhenNotQuietAndRestored) {
    RecordingShell shell;
    KernelMessageBoxFlag = 0;
    AlertShowError(100, 0);
    AlertShowError(100, 1);
    AlertAskConfirm(0, 118, 0);
    AlertAskConfirm(0, 118, 1);
    ASSERT_EQ(shell.log.size(), 4u);
    EXPECT_EQ(shell.log[0].flagDuring, 1);
    EXPECT_EQ(shell.log[1].flagDuring, 0);
    EXPECT_EQ(shell.log[2].flagDuring, 1);
    EXPECT_EQ(shell.log[3].flagDuring, 0);
    EXPECT_EQ(KernelMessageBoxFlag, 0);
    // A quiet alert inside an outer box leaves the outer box's flag alone.
    KernelMessageBoxFlag = 1;
    AlertShowError(100, 1);
    EXPECT_EQ(shell.log.back().flagDuring, 1);
    EXPECT_EQ(KernelMessageBoxFlag, 1);
    // The flag is global, so it is put back to 0 for the tests that follow.
    KernelMessageBoxFlag = 0;
}

TEST(AlertMessages, LoadTextGivesTheRowsText) {
    char16_t buf[256];
    // The result is the number of characters loaded; this text has 34.
    EXPECT_EQ(AlertLoadText(138, buf), 34);
    EXPECT_EQ(std::u16string(buf), u"Označeni objekt ne može se povući.");
    // An unknown code gives 0 and an empty string here, not the generic text that AlertShowError
    // would show.
    EXPECT_EQ(AlertLoadText(9999, buf), 0);
    EXPECT_EQ(buf[0], 0);
}

TEST(AlertMessages, ReserveRestoreWithBothReservesSpentShowsAlert100) {
    RecordingShell shell;
    // With the reserves gone the restore has to report the shortage, which it does with a quiet
    // alert.
    KernelReservesFree();
    EXPECT_EQ(EngineReserveRestore(), 1);
    ASSERT_EQ(shell.log.size(), 1u);
    EXPECT_EQ(shell.log[0].caption, u"Memorija");
    EXPECT_EQ(shell.log[0].quiet, 1);
    // The reserves are process-wide, so they are allocated again before other tests run.
    KernelReservesAlloc();
}

TEST(DeferredMessages, BoxIsCutAndShownOnTheNextRun) {
    RecordingShell shell;
    // Both strings are longer than the record keeps: the title is cut from 300 to 255 characters
    // and the text from 1500 to 1023, which leaves room for a terminator in buffers of 256 and
    // 1024.
    std::u16string title(300, u't'), text(1500, u'x');
    ASSERT_EQ(DeferredBoxPost(title.c_str(), text.c_str(), 0x03, 42, 1), 1);
    // Posting only queues the message; nothing is shown until the deferred call runs.
    EXPECT_TRUE(shell.log.empty());
    DeferredCallRunHead();
    ASSERT_EQ(shell.log.size(), 1u);
    EXPECT_EQ(shell.log[0].caption, std::u16string(255, u't'));
    EXPECT_EQ(shell.log[0].text, std::u16string(1023, u'x'));
    EXPECT_EQ(shell.log[0].flags, 0x03u);
    EXPECT_EQ(shell.log[0].quiet, 1);
    EXPECT_EQ(DeferredCallPending(), 0);
}

// AlertPost takes just a caption and a text, so the note flag, the extra number 54 and the quiet
// flag are fixed values that it supplies.
TEST(DeferredMessages, PostedErrorIsANoteWithExtra54) {
    RecordingShell shell;
    ASSERT_EQ(AlertPost(u"Naslov", u"Tekst"), 1);
    DeferredCallRunHead();
    ASSERT_EQ(shell.log.size(), 1u);
    EXPECT_EQ(shell.log[0].kind, "error");
    EXPECT_EQ(shell.log[0].noteFlag, 1);
    EXPECT_EQ(shell.log[0].extra, 54);
    EXPECT_EQ(shell.log[0].quiet, 1);
    EXPECT_EQ(shell.log[0].caption, u"Naslov");
}

TEST(DeferredMessages, FlushFreesQueuedRecordsWithoutShowingThem) {
    FailingAllocator fake;
    RecordingShell shell;
    {
        // The guard covers only this block, so posting and flushing both use the counting
        // allocator and the live count is read before the previous one returns.
        RawAllocatorGuard guard(fake.Record());
        ASSERT_EQ(DeferredBoxPost(u"a", u"b", 0x01, 0, 1), 1);
        ASSERT_EQ(AlertPost(u"c", u"d"), 1);
        DeferredCallFlushAll();
        // Both the message records and their queue nodes must be gone, although no message was
        // shown.
        EXPECT_EQ(fake.liveBlocks(), 0u);
    }
    EXPECT_TRUE(shell.log.empty());
}

TEST(DeferredMessages, FailedRecordOrPostQueuesNothingAndLeaksNothing) {
    FailingAllocator fake;
    RecordingShell shell;
    RawAllocatorGuard guard(fake.Record());
    // Request 0 is the record, request 1 the deferred-call node.
    for (long failAt : {0L, 1L}) {
        SCOPED_TRACE(failAt);
        fake.FailFrom(failAt);
        EXPECT_EQ(DeferredBoxPost(u"a", u"b", 0x01, 0, 1), 0);
        EXPECT_EQ(fake.liveBlocks(), 0u);
        // Set again because the first post has used up requests; the second needs its own record
        // to be request 0.
        fake.FailFrom(failAt);
        EXPECT_EQ(AlertPost(u"c", u"d"), 0);
        EXPECT_EQ(fake.liveBlocks(), 0u);
        EXPECT_EQ(DeferredCallPending(), 0);
    }
    // Memory is available again, so an empty log after this run means that nothing was queued, not
    // that showing it failed.
    fake.SucceedAlways();
    DeferredCallRunHead();
    EXPECT_TRUE(shell.log.empty());
}

}  // namespace
