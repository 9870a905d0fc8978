// The menu bar builder on the recording backend: descriptions read and merged into the skeleton,
// shortcuts, item states, the context menu's entries and the speed texts.
#include "app/menubuild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/appcmd.h"
#include "app/interrupt.h"
#include "app/keyroute.h"
#include "dialogs/dlgsvc.h"
#include "geometry/pointobj.h"
#include "kernel/doc.h"
#include "kernel/recompute.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/strgroup.h"
#include "kernel/undo.h"
#include "tests/kernel/gobj_fixture.h"
#include "tests/support/recording_menus.h"
#include "tests/support/sketch_snapshot.h"
#include "tools/command.h"
#include "tools/menu.h"
#include "tools/menudesc.h"
#include "tools/menudirty.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A description written by hand: records and items in the stream's layout.
struct Desc {
    // This holds only the body. Wrap copies it into a new Desc with header and trailer, so one
    // body can be wrapped several times, once with a wrong trailer and once with the right one.
    Bytes b;
    // Words go in low byte first, so 0x8003 becomes the bytes 03 80. The masks keep just the low
    // 16 bits of the int.
    void u16(int v) {
        b.push_back(uint8_t(v & 0xFF));
        b.push_back(uint8_t((v >> 8) & 0xFF));
    }
    // A record head with its title and attribute tags (tags of 256 and up carry `attr`).
    void head(int count, const std::string& title, std::vector<int> tags = {},
              const Bytes& attr = {}) {
        // Of the four head words only the second varies. It is the number of items that follow
        // directly in this record, where a nested record counts as one item and a separator as one
        // too. Nothing here compares the count with what is appended later, so each test has to
        // keep the two in step.
        u16(0);
        u16(count);
        u16(0);
        u16(0);
        for (char c : title) b.push_back(uint8_t(c));
        b.push_back(0);
        // Title and terminator together must take an even number of bytes. "Ab" gives 2 + 1 = 3,
        // so one padding byte makes 4. An empty title is padded as well and takes two zero bytes.
        if (title.size() % 2 == 0) b.push_back(0);
        for (int t : tags) {
            u16(t);
            // Tags from 256 up are followed by a length word and that many bytes, so a reader can
            // skip a tag it doesn't know. Tag 300 with three bytes is written as 300, 3, then 1,
            // 2, 3, with no padding, and the next word then starts at an odd offset. Every such
            // tag in one call carries the same `attr`.
            if (t >= 256) {
                u16(int(attr.size()));
                b.insert(b.end(), attr.begin(), attr.end());
            }
        }
        // The zero word ends the tag list and is needed even when there are no tags. A 0 inside
        // `tags` would end the list early.
        u16(0);
    }
    // Among the items, a word of 0 is a separator and takes no further bytes.
    void sep() { u16(0); }
    // A word of 1 announces a record in place of an item, so a call to head() has to follow at
    // once.
    void nested() { u16(1); }
    // The stream holds position codes, not rows, so this searches backwards: it tries each code
    // until MenuPositionRow maps one to the wanted row, then writes that code with the 0x8000 bit
    // set. If several codes named one row, the lowest would be used.
    void row(int r) {
        for (int c = 0; c < kMenuCodeCount; ++c) {
            int row = -1;
            if (MenuPositionRow(c, &row) && row == r) {
                u16(0x8000 | c);
                return;
            }
        }
        // The failure doesn't stop the test, and no word has been written, so the count in the
        // record's head is then one too high and later results in the same test mean little.
        ADD_FAILURE() << "no code names row " << r;
    }
    // The whole description: header {0, a, n}, this body, trailer n + a + off.
    Bytes Wrap(int n, int a = 1, int off = 0) const {
        // `n` is the number of row items in the whole body, without separators and nested heads.
        // The trailer has to repeat n + a: Wrap(1) ends in 2, while Wrap(1, 1, 1) ends in 3 and so
        // makes a damaged description from a good body.
        Desc d;
        d.u16(0);
        d.u16(a);
        d.u16(n);
        d.b.insert(d.b.end(), b.begin(), b.end());
        d.u16(n + a + off);
        return d.b;
    }
};

// The string is cut to the length the loader returns, so the rest of the buffer, which is not
// initialised, never gets into it.
std::u16string Group(int g, int n) {
    char16_t buf[256];
    const int len = StrGroupLoadW(g, n, buf, 256);
    return std::u16string(buf, size_t(len));
}

// The whole table is scanned because used slots need not be next to each other.
int LiveItems() {
    int n = 0;
    for (int i = 0; i < kMenuItemCap; ++i)
        if (MenuItemAt(i)) ++n;
    return n;
}

// Gives the first item of a row, or -1 when the row has none. Row 97 has two items, so tests that
// care about both walk the table themselves. Item numbers are looked up again after each build
// rather than kept.
int ItemOfRow(int row) {
    int item = -1;
    return MenuFirstItemOfRow(row, &item) ? item : -1;
}

// The kernel's items, its Shift state and the installed backend are global and outlast a single
// test, so this fixture resets them on both sides. The suites below are aliases of this one class:
// they share the set-up and differ just in the name that the test output shows.
class MenuBuildTest : public testing::Test {
  protected:
    void SetUp() override {
        // Old items and the Shift state go first, and the pending updates are flushed while the
        // former backend is still installed. The recorder therefore starts with an empty log,
        // which matters to tests that compare log sizes.
        MenuItemsFreeAll();
        MenuSetShiftState(0);
        MenuFlushUpdates();
        previous_ = MenuBarInstallBackend(&menus);
    }
    void TearDown() override {
        // The letters come from strings local to a test, which are gone by now, so the override is
        // dropped before anything else runs.
        MenuBarLettersOverride(nullptr);
        // The bar is freed while the recorder is still the installed backend, since its menus were
        // made there. The former backend goes back last, before `menus` is destroyed with the
        // fixture, so that no pointer to the recorder stays behind.
        MenuBarFree();
        MenuItemsFreeAll();
        MenuSetShiftState(0);
        MenuFlushUpdates();
        MenuBarInstallBackend(previous_);
    }
    int Build(const Bytes& d) { return MenuBarBuild(d.data(), int(d.size())); }
    // The built-in description goes through the same MenuBarBuild as the handwritten ones, so both
    // kinds meet the same checks.
    int BuildBuiltin() {
        int size = 0;
        const uint8_t* bytes = MenuBuiltinDescription(&size);
        return MenuBarBuild(bytes, size);
    }
    // True when the bar is back to its four bare menus: a separator as placeholder in each, and
    // one more entry in the help menu. The count of live menus, the bar plus four pop-ups, also
    // catches pop-ups that a failed build left behind without an entry, which the titles alone
    // would not show.
    bool IsSkeleton() {
        const std::vector<std::u16string> titles = menus.Titles();
        if (titles != std::vector<std::u16string>{u"Datoteka", u"Uređivanje", u"Zaslon", u"Pomoć"})
            return false;
        for (const std::u16string& t : titles) {
            const std::vector<MenuEntry> e = menus.Entries(menus.Popup(t));
            if (e.empty() || e[0].kind != MenuEntryKind::Separator) return false;
            if (e.size() != (t == u"Pomoć" ? 2u : 1u)) return false;
        }
        // The second colour menu, outside the bar, outlives failed builds.
        return menus.LiveMenus() == 5 + (MenuBarColourPopup() ? 1 : 0);
    }
    // The entry of a kernel item.
    MenuEntry EntryOf(int item) {
        // When no entry has the id, the expectation fails but the default entry is still returned,
        // so the caller carries on and may report further mismatches.
        MenuEntry e;
        EXPECT_TRUE(menus.Find(kCmdKernelFirst + item, &e)) << "item " << item;
        return e;
    }
    RecordingMenus menus;
    MenuBackend* previous_ = nullptr;
};

using MenuDescription = MenuBuildTest;

TEST_F(MenuDescription, TheBuiltInDescriptionFillsTheSkeleton) {
    // The four menus of the skeleton keep their order, and the four that the description adds
    // stand between Zaslon and Pomoć.
    EXPECT_EQ(BuildBuiltin(), kMenuBuilt);
    EXPECT_EQ(menus.Titles(),
              (std::vector<std::u16string>{u"Datoteka", u"Uređivanje", u"Zaslon", u"Konstrukcije",
                                           u"Transformacije", u"Mjerenja", u"Graf", u"Pomoć"}));
    // The merged menus lost their placeholders; the help menu kept its own.
    for (const std::u16string t : {u"Datoteka", u"Uređivanje", u"Zaslon"}) {
        EXPECT_NE(menus.Entries(menus.Popup(t))[0].kind, MenuEntryKind::Separator);
    }
    const std::vector<MenuEntry> help = menus.Entries(menus.Popup(u"Pomoć"));
    ASSERT_EQ(help.size(), 2u);
    EXPECT_EQ(help[1].id, kCmdAbout);
    EXPECT_TRUE(help[1].enabled);  // the About box
    // Building again replaces the first build: the same bar, no second copy.
    const int liveMenus = menus.LiveMenus();
    // Entry counts are compared, because a second build that merged into the filled menu instead
    // of replacing it would keep the same titles and just make the menu longer.
    const size_t datoteka = menus.Entries(menus.Popup(u"Datoteka")).size();
    EXPECT_EQ(BuildBuiltin(), kMenuBuilt);
    EXPECT_EQ(menus.LiveMenus(), liveMenus);
    EXPECT_EQ(menus.Entries(menus.Popup(u"Datoteka")).size(), datoteka);
    // Freeing leaves the skeleton.
    MenuBarFree();
    EXPECT_TRUE(IsSkeleton());
}

TEST_F(MenuDescription, ResultsOfDamagedAndPartialDescriptions) {
    // Wraps one item under test in the smallest description there is: an outer record with one
    // nested record, which holds that item. Tag 2 sends it to the Uređivanje menu of the skeleton,
    // so an item is the sole thing that differs between the cases.
    auto oneItem = [](auto&& item) {
        Desc d;
        d.head(1, "");
        d.nested();
        d.head(1, "", {2});
        item(d);
        return d;
    };
    {
        // The body is used twice. With the trailer 3 instead of 2 the build fails and leaves
        // neither menus nor kernel items; with the right trailer the same bytes build, so the
        // trailer alone made the difference.
        Desc d = oneItem([](Desc& x) { x.row(3); });
        EXPECT_EQ(Build(d.Wrap(1, 1, 1)), kMenuDamaged) << "trailer off by one";
        EXPECT_TRUE(IsSkeleton());
        EXPECT_EQ(LiveItems(), 0);
        EXPECT_EQ(Build(d.Wrap(1)), kMenuBuilt);
    }
    {
        // The declared number is 0 here because no kernel item is expected from the word. An item
        // that can't be shown is passed over and the build still counts as built, though
        // incomplete, unlike a word of no known form, which damages the whole description.
        Desc d = oneItem([](Desc& x) { x.u16(0x8000 | 145); });
        EXPECT_EQ(Build(d.Wrap(0)), kMenuBuiltIncomplete) << "code 145";
    }
    {
        Desc d = oneItem([](Desc& x) { x.u16(0x8000 | 144); });  // names row 148: no row
        EXPECT_EQ(Build(d.Wrap(0)), kMenuBuiltIncomplete) << "a code without a row";
    }
    {
        Desc d = oneItem([](Desc& x) { x.u16(0x2000 | 7); });
        EXPECT_EQ(Build(d.Wrap(0)), kMenuBuiltIncomplete) << "an item not shown";
    }
    {
        // 0x0042 is neither 0 nor 1 and has neither of the high bits used in the cases above, so
        // the reader can't tell what it is or what should follow it.
        Desc d = oneItem([](Desc& x) { x.u16(0x0042); });
        EXPECT_EQ(Build(d.Wrap(0)), kMenuDamaged) << "no such code";
    }
    {
        // A full bar is built first, so the refused build also has to clear away what was there.
        // The body holds one item; the declared number, one above the table's capacity, is enough
        // for the refusal.
        ASSERT_EQ(BuildBuiltin(), kMenuBuilt);
        Desc d = oneItem([](Desc& x) { x.row(3); });
        EXPECT_EQ(Build(d.Wrap(kMenuItemCap + 1)), kMenuReserveFailed);
        EXPECT_TRUE(IsSkeleton());
        EXPECT_EQ(LiveItems(), 0);
    }
}

// The result is that of the bar finally shown, so a damaged description still gives kMenuBuilt.
// The fallback can be seen from the eight titles and from MenuBarShowsDefault.
TEST_F(MenuDescription, DamagedOwnDescriptionFallsBackToTheBuiltIn) {
    Desc d;
    d.head(1, "");
    d.nested();
    d.head(1, "Vlastiti");
    d.row(3);
    const Bytes own = d.Wrap(1, 1, 1);
    EXPECT_EQ(DocApplyMenuDescription(own.data(), int(own.size())), kMenuBuilt);
    EXPECT_EQ(menus.Titles().size(), 8u);
    EXPECT_TRUE(MenuBarShowsDefault());
    // A shown default is not built again.
    const size_t logged = menus.log.size();
    // An unchanged log size proves that the backend was not called at all, which a comparison of
    // titles could not tell from a rebuild to the same bar.
    EXPECT_EQ(DocApplyMenuDescription(nullptr, 0), kMenuBuilt);
    EXPECT_EQ(menus.log.size(), logged);
    // A document's own description is built, and the default after it again.
    const Bytes good = d.Wrap(1);
    EXPECT_EQ(DocApplyMenuDescription(good.data(), int(good.size())), kMenuBuilt);
    EXPECT_FALSE(MenuBarShowsDefault());
    EXPECT_NE(menus.Popup(u"Vlastiti"), nullptr);
    EXPECT_EQ(DocApplyMenuDescription(nullptr, 0), kMenuBuilt);
    EXPECT_EQ(menus.Popup(u"Vlastiti"), nullptr);
}

// A kernel document carrying its own description (none for no bytes).
struct OwnDoc {
    DocRecord* doc = nullptr;
    // EXPECT is used because the ASSERT macros return from the function and can't be used in a
    // constructor. With no bytes the document gets no stored record at all, which is a different
    // case from a record that is damaged.
    explicit OwnDoc(const Bytes& own) {
        EXPECT_EQ(DocCreate(&doc, nullptr), 0);
        if (doc && !own.empty()) {
            EXPECT_EQ(DocAddStoredRecord(doc, own.data(), own.size()), 0);
        }
    }
    // Each document is freed by the one object that made it, at the end of the test and before
    // TearDown. The steps below hold pointers to these objects and not copies.
    ~OwnDoc() { DocFree(doc); }
};

TEST_F(MenuDescription, EachFrontDocumentBringsItsOwnDescription) {
    // The title and the row differ from document to document, so a bar left over from another
    // document shows up both in the titles and in the item's row.
    auto ownMenu = [](const char* title, int row) {
        Desc d;
        d.head(1, "");
        d.nested();
        d.head(1, title);
        d.row(row);
        return d;
    };
    OwnDoc first(ownMenu("Vlastiti", 3).Wrap(1));
    OwnDoc second(ownMenu("Drugi", 24).Wrap(1));
    OwnDoc plain(Bytes{});
    OwnDoc damaged(ownMenu("Pokvaren", 3).Wrap(1, 1, 1));
    const std::vector<std::u16string> builtin = {u"Datoteka",     u"Uređivanje",     u"Zaslon",
                                                 u"Konstrukcije", u"Transformacije", u"Mjerenja",
                                                 u"Graf",         u"Pomoć"};
    struct Step {
        const char* what;
        OwnDoc* doc;
        const char16_t* own;  // the own menu shown, or null for the built-in bar
        int row;              // the own menu's item row
        bool built;           // the bar was built again
    };
    // The order matters, since `built` depends on the bar that the step before left. A document
    // without its own description costs no build while the built-in bar shows, but a damaged one
    // is tried each time and ends in a fresh build of the built-in bar.
    const Step steps[] = {
        {"first document", &first, u"Vlastiti", 3, true},
        {"second document", &second, u"Drugi", 24, true},
        {"first again", &first, u"Vlastiti", 3, true},
        {"first stays front", &first, u"Vlastiti", 3, false},
        {"a document without its own", &plain, nullptr, 0, true},
        {"a damaged own description", &damaged, nullptr, 0, true},
        {"without its own again", &plain, nullptr, 0, false},
        {"damaged while the built-in shows", &damaged, nullptr, 0, true},
        {"second after the damaged one", &second, u"Drugi", 24, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        // Growth of the log stands for a build: it must grow when the step expects one and stay
        // the same when the bar can be kept.
        const size_t logged = menus.log.size();
        EXPECT_EQ(MenuBarApplyDocument(s.doc->doc), kMenuBuilt);
        EXPECT_EQ(menus.log.size() > logged, s.built);
        if (s.own) {
            EXPECT_EQ(menus.Titles(), (std::vector<std::u16string>{u"Datoteka", u"Uređivanje",
                                                                   u"Zaslon", s.own, u"Pomoć"}));
            const std::vector<MenuEntry> own = menus.Entries(menus.Popup(s.own));
            ASSERT_EQ(own.size(), 1u);
            EXPECT_EQ(own[0].id, kCmdKernelFirst + ItemOfRow(s.row));
            // A single live item shows that the items of the document shown before were freed, and
            // not just taken out of the bar.
            EXPECT_EQ(LiveItems(), 1);
        } else {
            EXPECT_EQ(menus.Titles(), builtin);
            EXPECT_GT(LiveItems(), 100);
        }
        // The help links head the help menu, once.
        const std::vector<MenuEntry> help = menus.Entries(menus.Popup(u"Pomoć"));
        ASSERT_FALSE(help.empty());
        EXPECT_EQ(help[0].id, kCmdHelpLinkFirst);
        EXPECT_EQ(std::count_if(help.begin(), help.end(),
                                [](const MenuEntry& e) { return e.id == kCmdHelpLinkFirst; }),
                  1);
    }
}

// A nested record whose tag names a menu of the skeleton is merged into that menu, and one with a
// title of its own becomes a new menu before Pomoć. The 3 passed to Wrap counts the rows 24, 3 and
// 4; the separator is left out of it.
TEST_F(MenuDescription, MergedAndNewMenusAndTheirPlaces) {
    Desc d;
    d.head(3, "");
    d.nested();
    d.head(2, "", {2});  // Uređivanje: merges, its placeholder goes
    d.row(24);
    d.sep();
    d.nested();
    d.head(1, "Prvi");  // odd length: no padding
    d.row(3);
    d.nested();
    d.head(1, "Drugi");
    d.row(4);
    ASSERT_EQ(Build(d.Wrap(3)), kMenuBuilt);
    EXPECT_EQ(menus.Titles(), (std::vector<std::u16string>{u"Datoteka", u"Uređivanje", u"Zaslon",
                                                           u"Prvi", u"Drugi", u"Pomoć"}));
    const std::vector<MenuEntry> edit = menus.Entries(menus.Popup(u"Uređivanje"));
    // Two entries, the row and the separator from the description. A placeholder that stayed would
    // make it three.
    ASSERT_EQ(edit.size(), 2u);
    EXPECT_EQ(edit[0].id, kCmdKernelFirst + ItemOfRow(24));
    EXPECT_EQ(edit[1].kind, MenuEntryKind::Separator);
    // Even-length titles carry a padding byte.
    Desc e;
    e.head(1, "");
    e.nested();
    e.head(1, "Ab");
    e.row(3);
    ASSERT_EQ(Build(e.Wrap(1)), kMenuBuilt);
    EXPECT_NE(menus.Popup(u"Ab"), nullptr);
    EXPECT_EQ(menus.Popup(u"Prvi"), nullptr);
    EXPECT_EQ(menus.Entries(menus.Popup(u"Uređivanje")).size(), 1u);  // the placeholder is back
}

// The three records test how far the reader moves for each kind of tag. Reading a length word
// after 23 or 255, or skipping the wrong number of bytes after 300, would put it out of step with
// the items and the build would fail.
TEST_F(MenuDescription, AttributeTags) {
    Desc d;
    d.head(3, "");
    d.nested();
    d.head(1, "x", {7, 300}, Bytes{1, 2, 3});  // tag 7: "Graf"; 300 skipped with its bytes
    d.row(3);
    d.nested();
    d.head(1, "Boje", {260}, Bytes{});  // the colour menu
    d.row(102);
    d.nested();
    d.head(1, "y", {23, 255});  // tags 23 ... 255 carry nothing
    d.row(4);
    ASSERT_EQ(Build(d.Wrap(3)), kMenuBuilt);
    EXPECT_NE(menus.Popup(u"Graf"), nullptr);
    EXPECT_NE(menus.Popup(u"y"), nullptr);
    // The colour menu: the 16 colours with their swatches, then the description's item.
    const std::vector<MenuEntry> colours = menus.Entries(menus.Popup(u"Boje"));
    // Sixteen colours come from the program and one entry from the description's row 102, which
    // makes 17. The top byte of a table colour is masked off before comparing, as just the low 24
    // bits are the colour.
    ASSERT_EQ(colours.size(), 17u);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(colours[size_t(i)].id, kCmdColourFirst + i);
        EXPECT_TRUE(colours[size_t(i)].swatch);
        EXPECT_EQ(colours[size_t(i)].colour, ColorCustom[size_t(i)] & 0xFFFFFF);
        EXPECT_TRUE(colours[size_t(i)].enabled);
    }
    EXPECT_EQ(colours[16].id, kCmdKernelFirst + ItemOfRow(102));
    EXPECT_FALSE(colours[16].swatch);
}

TEST_F(MenuDescription, TheColourMenusFollowTheirUpdate) {
    Desc d;
    d.head(1, "");
    d.nested();
    d.head(2, "Boje", {260}, Bytes{});
    d.row(102);
    d.row(103);
    ASSERT_EQ(Build(d.Wrap(2)), kMenuBuilt);
    // There are two colour menus: the one in the bar, which also holds the description's rows, and
    // a separate pop-up with the 16 colours alone. Both have to follow the same update.
    HMENU bar = MenuBarColourMenu();
    HMENU second = MenuBarColourPopup();
    ASSERT_EQ(bar, menus.Popup(u"Boje"));
    ASSERT_NE(second, nullptr);
    const std::vector<MenuEntry> popup = menus.Entries(second);
    ASSERT_EQ(popup.size(), 16u);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(popup[size_t(i)].id, kCmdColourFirst + i);
        EXPECT_EQ(popup[size_t(i)].colour, ColorCustom[size_t(i)] & 0xFFFFFF);
    }
    const uint32_t listed = ColorCustom[5] & 0xFFFFFF;
    // Finds a colour that matches none of the custom ones in its low 24 bits. It starts at an
    // arbitrary value and counts up, which has to end because the table is finite.
    uint32_t unlisted = 0x00010203;
    while (std::find_if(ColorCustom.begin(), ColorCustom.end(), [&](uint32_t c) {
               return (c & 0xFFFFFF) == unlisted;
           }) != ColorCustom.end())
        ++unlisted;
    // The last item is checked when a colour is given that is not among the custom ones, compared
    // without its top byte: 0x7F in the high bits of a listed colour changes nothing. The mark
    // doesn't depend on whether the menus are enabled.
    struct Case {
        const char* what;
        std::optional<uint32_t> colour;
        int enabled;
        bool lastChecked;
    };
    const Case cases[] = {
        {"no colour", std::nullopt, 1, false},
        {"a custom colour", listed, 1, false},
        {"a custom colour with high bits", listed | 0x7F000000u, 1, false},
        {"another colour", unlisted, 1, true},
        {"disabled", unlisted, 0, true},
        {"disabled, no colour", std::nullopt, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A missing colour is passed as a null pointer, so it stays distinct from black, whose
        // value is 0.
        MenuBarUpdateState(c.colour ? &*c.colour : nullptr, c.enabled);
        const std::vector<MenuEntry> shown = menus.Entries(bar);
        // The 16 colours plus rows 102 and 103. The mark belongs at index 17, the last entry, and
        // must not fall on the other row at index 16.
        ASSERT_EQ(shown.size(), 18u);
        for (size_t i = 0; i < 16; ++i) {
            EXPECT_EQ(shown[i].enabled, c.enabled != 0);
            EXPECT_FALSE(shown[i].checked);
        }
        EXPECT_EQ(shown[16].enabled, c.enabled != 0);
        EXPECT_FALSE(shown[16].checked) << "only the last item";
        EXPECT_EQ(shown[17].enabled, c.enabled != 0);
        EXPECT_EQ(shown[17].checked, c.lastChecked);
        for (const MenuEntry& e : menus.Entries(second)) EXPECT_EQ(e.enabled, c.enabled != 0);
    }
    // The second pop-up outlives builds and goes with MenuBarFree.
    ASSERT_EQ(Build(d.Wrap(2)), kMenuBuilt);
    EXPECT_EQ(MenuBarColourPopup(), second);
    const int live = menus.LiveMenus();
    MenuBarFree();
    EXPECT_EQ(MenuBarColourPopup(), nullptr);
    // The handle is used here just as a key into the recorder, which lists no entries for a menu
    // that has been destroyed.
    EXPECT_EQ(menus.Entries(second).size(), 0u);
    EXPECT_LT(menus.LiveMenus(), live);
}

TEST_F(MenuDescription, ColourSwatchesAndCommands) {
    // One 32-bit pixel for each point, row after row, so the pixel at x, y has the index y * width
    // + x. The caller supplies the buffer and it must hold the full width times height.
    std::vector<uint32_t> px(size_t(kMenuSwatchWidth * kMenuSwatchHeight));
    MenuBarSwatchPixels(0x00336699, px.data());  // red 0x99, green 0x66, blue 0x33
    auto at = [&](int x, int y) { return px[size_t(y * kMenuSwatchWidth + x)]; };
    for (auto [x, y] : {std::pair{0, 0},
                        {kMenuSwatchWidth - 1, 0},
                        {0, kMenuSwatchHeight - 1},
                        {kMenuSwatchWidth - 1, kMenuSwatchHeight - 1},
                        {5, 0},
                        {0, 5}})
        EXPECT_EQ(at(x, y), 0xFF000000u) << x << "," << y;
    // Inside the black one-pixel frame the colour appears with red and blue changed over: the
    // input has red in its lowest byte, the pixel has it below the opaque alpha byte. So 0x336699
    // turns into 0xFF996633.
    for (auto [x, y] : {std::pair{1, 1},
                        {kMenuSwatchWidth / 2, kMenuSwatchHeight / 2},
                        {kMenuSwatchWidth - 2, kMenuSwatchHeight - 2}})
        EXPECT_EQ(at(x, y), 0xFF996633u) << x << "," << y;
    // Both ends of the range belong to it: the first and the last colour command are taken, and
    // the ids just outside give 0.
    EXPECT_EQ(MenuBarColourCommand(kCmdColourFirst - 1), 0);
    EXPECT_EQ(MenuBarColourCommand(kCmdColourLast + 1), 0);
    EXPECT_EQ(MenuBarColourCommand(kCmdColourFirst), 1);
    EXPECT_EQ(MenuBarColourCommand(kCmdColourLast), 1);
}

TEST_F(MenuDescription, AFailingNestedRecordIsReadToItsEnd) {
    Desc d;
    // Vanjski has three items: the nested record, row 5 and row 6. Unutarnji has the two rows 3
    // and 4. All four rows are declared to Wrap, although two of them can't get an entry.
    d.head(1, "");
    d.nested();
    d.head(3, "Vanjski");
    d.nested();
    d.head(2, "Unutarnji");
    d.row(3);
    d.row(4);
    d.row(5);
    d.row(6);
    // The nested pop-up cannot be made: its items are read, the outer menu's last two are still
    // inserted, and the build fails as a whole.
    menus.failNewPopup = [](int made) { return made == 5; };
    // The skeleton's four pop-ups and Vanjski come first, so Unutarnji is the one refused. The
    // bytes are in order, yet the result is kMenuDamaged, the same as for a bad description.
    EXPECT_EQ(Build(d.Wrap(4)), kMenuDamaged);
    // Counting stops at the first remove or destroy, because from there on the log belongs to the
    // clean-up and its inserts would spoil the sum.
    int inserts = 0;
    bool destroyedOrRemoved = false;
    for (const std::string& s : menus.log) {
        if (s == "insert" && !destroyedOrRemoved) ++inserts;
        if (s == "remove" || s == "destroy") destroyedOrRemoved = true;
    }
    // The skeleton's four pop-ups, their five entries; Vanjski's two items and Vanjski itself.
    EXPECT_EQ(inserts, 9 + 3);
    EXPECT_TRUE(IsSkeleton());
    EXPECT_EQ(LiveItems(), 0);
}

TEST_F(MenuDescription, NestingStopsAtSixteenLevels) {
    // Makes a chain in which every record has one item, the next record, and the innermost has a
    // row. The titles n0 to n9 have even length and need padding, n10 and later ones don't, so
    // both forms of a head are read on the way down.
    auto nestedTo = [](int levels) {
        Desc d;
        d.head(1, "");
        for (int i = 0; i < levels; ++i) {
            d.nested();
            d.head(1, "n" + std::to_string(i));
        }
        d.row(3);
        return d.Wrap(1);
    };
    // The limit itself is still accepted, and one level more is refused as a whole rather than cut
    // off at the deepest level allowed.
    EXPECT_EQ(Build(nestedTo(kMenuMaxDepth)), kMenuBuilt);
    EXPECT_EQ(Build(nestedTo(kMenuMaxDepth + 1)), kMenuDamaged);
    EXPECT_TRUE(IsSkeleton());
}

TEST_F(MenuDescription, SpecialRows) {
    Desc d;
    d.head(1, "");
    d.nested();
    d.head(4, "Posebni");
    d.row(3);
    d.row(137);  // the custom-transformation anchor: registered, nothing inserted
    d.row(97);   // the text-style pop-up with the font list
    d.row(98);
    // Wrap gets 4 for the four rows, even though row 97 brings two kernel items. The extra one is
    // not part of the declared number.
    ASSERT_EQ(Build(d.Wrap(4)), kMenuBuilt);
    const std::vector<MenuEntry> e = menus.Entries(menus.Popup(u"Posebni"));
    // Four rows give three entries, since row 137 leaves none. It still has a kernel item, which
    // the section of custom transformations uses as its place.
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].id, kCmdKernelFirst + ItemOfRow(3));
    EXPECT_EQ(e[1].kind, MenuEntryKind::Popup);
    EXPECT_EQ(e[1].text, u"Tekst");
    EXPECT_EQ(e[2].kind, MenuEntryKind::Plain);
    EXPECT_EQ(MenuItemRowOf(e[2].id - kCmdKernelFirst), 98);
    EXPECT_GE(ItemOfRow(137), 0);
    // Row 97: the pop-up's item and the extra item of the format bar.
    int rows97 = 0;
    for (int i = 0; i < kMenuItemCap; ++i)
        if (MenuItemAt(i) && MenuItemAt(i)->row == 97) ++rows97;
    EXPECT_EQ(rows97, 2);
    // The pop-up holds the text-style items, then the font list; its own entry gates them.
    const std::vector<MenuEntry> items = menus.Entries(e[1].submenu);
    ASSERT_GE(items.size(), 17u);
    // A 0 in this list stands for a separator. These 17 entries are fixed; what comes after them
    // depends on the fonts that the machine has, so the size is checked as a minimum and the first
    // font just if there is one.
    const int ids[] = {32881, 32882, 32883, 32884, 0,     32886, 32887, 32888, 32889,
                       32890, 32891, 0,     32892, 32893, 0,     32894, 0};
    for (size_t i = 0; i < std::size(ids); ++i) {
        EXPECT_EQ(items[i].kind == MenuEntryKind::Separator, ids[i] == 0) << i;
        if (ids[i]) {
            EXPECT_EQ(items[i].id, ids[i]) << i;
        }
    }
    EXPECT_EQ(items[1].text, u"Podebljano");
    EXPECT_EQ(items[1].accel, (MenuAccelShown{.key = u'B', .ctrl = true}));
    EXPECT_EQ(items[12].accel, (MenuAccelShown{.key = u'>', .alt = true}));
    if (items.size() > 17) {
        EXPECT_EQ(items[17].id, 32900) << "the fonts follow";
    }
    for (const MenuEntry& f : items) EXPECT_TRUE(f.enabled);
}

TEST_F(MenuDescription, AmpersandsAreShownAndTextsCut) {
    // A single ampersand in a menu text marks the next letter as its mnemonic, so it has to be
    // doubled to be shown.
    EXPECT_EQ(MenuBarEscapeText(u"A & B"), u"A && B");
    // The result holds at most 255 characters. After 254 letters one place is left, too little for
    // "&&", so the text ends at 254; with "yz" instead, the y still fits and the length is 255.
    std::u16string longText(254, u'x');
    EXPECT_EQ(MenuBarEscapeText((longText + u"&").c_str()), longText);  // never half a pair
    EXPECT_EQ(MenuBarEscapeText((longText + u"yz").c_str()).size(), 255u);
    EXPECT_EQ(MenuBarEscapeText(nullptr), u"");
}

TEST_F(MenuDescription, EveryTruncationOfTheBuiltInIsDamaged) {
    int size = 0;
    const uint8_t* bytes = MenuBuiltinDescription(&size);
    ASSERT_GT(size, 6);
    // Cuts the description at every length from 0 to one byte short, so the reader is stopped
    // inside the header, titles, tags and items in turn. ASSERT ends the test at the first wrong
    // length, which `n` then names, instead of repeating the failure for the rest.
    for (int n = 0; n < size; ++n) {
        const Bytes cut(bytes, bytes + n);
        ASSERT_EQ(Build(cut), kMenuDamaged) << n;
        ASSERT_TRUE(IsSkeleton()) << n;
        ASSERT_EQ(LiveItems(), 0) << n;
    }
}

// ---- shortcuts

using MenuBarAccelerators = MenuBuildTest;

// A description of one menu with the rows given.
Bytes OneMenu(std::initializer_list<int> rows) {
    Desc d;
    d.head(1, "");
    d.nested();
    // Each row is one item, so the record's count and the declared number are the same here. The
    // title Tipke is how the tests find the menu again.
    d.head(int(rows.size()), "Tipke");
    for (int r : rows) d.row(r);
    return d.Wrap(int(rows.size()));
}

TEST_F(MenuBarAccelerators, KeysOfTheLetterString) {
    // Row 1 upper, 2 lower, 3 "+", 4 "8", 5 ",", 6 blank; 48 and 49 the arrows whatever they hold.
    std::u16string letters(148, u' ');
    // The string is indexed by row. A capital gives Ctrl with the letter and a small letter gives
    // Shift+Ctrl; "+" goes with Alt, "8" stands for Delete, and a blank leaves the row without a
    // shortcut.
    letters[1] = u'M';
    letters[2] = u'k';
    letters[3] = u'+';
    letters[4] = u'8';
    letters[5] = u',';
    letters[48] = u'Q';
    MenuBarLettersOverride(letters.c_str());
    ASSERT_EQ(Build(OneMenu({1, 2, 3, 4, 5, 6, 48, 49})), kMenuBuilt);
    // Mind the order of the flags: the shown form lists Ctrl, Shift, Alt, while the case's own
    // three are Ctrl, Alt, Shift as in the record. Row 2 is therefore {K, true, true, false} and
    // then true, false, true.
    struct Case {
        int row;
        MenuAccelShown shown;
        bool ctrl, alt, shift;
    } cases[] = {
        {1, {u'M', true, false, false}, true, false, false},
        {2, {u'K', true, true, false}, true, false, true},
        {3, {u'+', false, false, true}, false, true, false},
        {4, {0x7F, false, false, false}, false, false, false},
        {5, {u',', false, false, false}, false, false, false},
        {48, {u'\u2191', false, false, true}, false, true, false},
        {49, {u'\u2193', false, false, true}, false, true, false},
    };
    for (const Case& c : cases) {
        const int command = kCmdKernelFirst + ItemOfRow(c.row);
        // Counting to exactly one matters in both directions: a row without a record would
        // otherwise pass the loop unchecked, and a second record would mean that the row was
        // treated as one whose shortcut varies with Shift.
        int found = 0;
        for (const MenuAccelRecord& a : MenuBarAccelRecords()) {
            if (a.command != command) continue;
            ++found;
            EXPECT_EQ(a.ctrl, c.ctrl) << c.row;
            EXPECT_EQ(a.alt, c.alt) << c.row;
            EXPECT_EQ(a.shift, c.shift) << c.row;
            EXPECT_FALSE(a.variant) << c.row;
        }
        EXPECT_EQ(found, 1) << c.row;
        EXPECT_EQ(MenuBarAccelShownFor(command, 0), c.shown) << c.row;
    }
    EXPECT_EQ(MenuBarAccelShownFor(kCmdKernelFirst + ItemOfRow(6), 0), MenuAccelShown{});
    // The table: Ctrl letters, Delete with Ctrl, Alt arrows, other keys with Ctrl; Alt
    // punctuation and Shift+Ctrl letters are left to the two finds.
    std::set<std::pair<uint32_t, int>> table;
    // The set compares keys and flags and leaves out order and commands. Two entries with the same
    // key and flags would fall together here, so the test on shared keys counts them in the vector
    // itself.
    for (const MenuAccelTableEntry& t : MenuBarAccelTable()) table.insert({t.key, t.flags});
    // The main frame's own shortcuts come first: Ctrl+B/U/I, Alt with > . < , (with and without
    // Shift) and Ctrl+\.
    EXPECT_EQ(table, (std::set<std::pair<uint32_t, int>>{{'M', 11},
                                                         {kVkDelete, 11},
                                                         {',', 10},
                                                         {0x26, 19},
                                                         {0x28, 19},
                                                         {'B', 11},
                                                         {'U', 11},
                                                         {'I', 11},
                                                         {'>', 18},
                                                         {'.', 18},
                                                         {'>', 22},
                                                         {'.', 22},
                                                         {'<', 18},
                                                         {',', 18},
                                                         {'<', 22},
                                                         {',', 22},
                                                         {'\\', 10}}));
    // The first argument is the virtual key and the second the typed character, followed by Ctrl,
    // Shift and Alt. Letters and Delete are found by the key, signs such as "." and "\" by the
    // character, which is why those calls pass 0 as the key.
    EXPECT_EQ(MenuBarAccelTableFind('B', 'b', true, false, false), 32882);
    EXPECT_EQ(MenuBarAccelTableFind(0, '.', false, true, true), 32892);
    EXPECT_EQ(MenuBarAccelTableFind(0, '\\', true, false, false), 32847);
    int command = 0;
    EXPECT_EQ(MenuBarAccelFind(u'K', true, &command), 1);
    EXPECT_EQ(command, kCmdKernelFirst + ItemOfRow(2));
    // Ctrl+K without Shift finds nothing, since the small k in the string gave the row the form
    // with Shift alone.
    EXPECT_EQ(MenuBarAccelFind(u'K', false, &command), 0);
    EXPECT_EQ(MenuBarAltKeyFind(u'+', &command), 1);
    EXPECT_EQ(command, kCmdKernelFirst + ItemOfRow(3));
    EXPECT_EQ(MenuBarAccelTableFind(kVkDelete, 0, true, false, false),
              kCmdKernelFirst + ItemOfRow(4));
}

TEST_F(MenuBarAccelerators, VariantsOfGroupsFiveToSevenFollowShift) {
    // Row 24 (Undo) is in group 6, row 3 in group 1.
    std::u16string letters(148, u' ');
    letters[24] = u'Z';
    letters[3] = u'L';
    MenuBarLettersOverride(letters.c_str());
    ASSERT_EQ(Build(OneMenu({3, 24})), kMenuBuilt);
    const int undo = kCmdKernelFirst + ItemOfRow(24);
    int records = 0;
    // A row of groups 5 to 7 gets two records with the same command, one for each Shift state, and
    // the record for state 1 has Shift set. Row 3 lies outside these groups and keeps a single
    // record with no variant.
    for (const MenuAccelRecord& a : MenuBarAccelRecords()) {
        if (a.command == kCmdKernelFirst + ItemOfRow(3)) {
            EXPECT_FALSE(a.variant);
        }
        if (a.command != undo) continue;
        ++records;
        EXPECT_TRUE(a.variant);
        EXPECT_EQ(a.shift, a.variantState == 1);
    }
    EXPECT_EQ(records, 2);
    EXPECT_EQ(MenuBarAccelShownFor(undo, 0), (MenuAccelShown{u'Z', true, false, false}));
    EXPECT_EQ(MenuBarAccelShownFor(undo, 1), (MenuAccelShown{u'Z', true, true, false}));
    int command = 0;
    EXPECT_EQ(MenuBarAccelFind(u'Z', true, &command), 1);
    EXPECT_EQ(command, undo);
    // Both forms lead to the same command, so Ctrl+Z and Shift+Ctrl+Z run one item; the kernel's
    // Shift state decides what that item does and shows.
    EXPECT_EQ(MenuBarAccelTableFind('Z', 'Z', true, true, false), undo);
    EXPECT_EQ(MenuBarAccelTableFind('Z', 'z', true, false, false), undo);
    // The item's shortcut column follows the kernel's Shift state.
    MenuFlushUpdates();
    EXPECT_EQ(EntryOf(ItemOfRow(24)).accel, (MenuAccelShown{u'Z', true, false, false}));
    // The kernel's state is changed first, then its pending updates are flushed, and last the bar
    // shows the keys anew. A caller that changes the Shift state should keep this order.
    MenuSetShiftState(1);
    MenuFlushUpdates();
    MenuBarRefreshShownKeys();
    EXPECT_EQ(EntryOf(ItemOfRow(24)).accel, (MenuAccelShown{u'Z', true, true, false}));
}

TEST_F(MenuBarAccelerators, TheLaterRowTakesOverASharedKey) {
    std::u16string letters(148, u' ');
    letters[3] = u'L';
    letters[4] = u'L';
    letters[5] = u'+';
    letters[6] = u'+';
    MenuBarLettersOverride(letters.c_str());
    ASSERT_EQ(Build(OneMenu({3, 4, 5, 6})), kMenuBuilt);
    // Rows 3 and 4 both ask for Ctrl+L. One entry may remain, and it must be that of the later
    // row. The two finds below have to agree with the table, or a key would run different commands
    // depending on the way it came in.
    int l = 0;
    for (const MenuAccelTableEntry& t : MenuBarAccelTable()) {
        if (t.key == 'L') {
            ++l;
            EXPECT_EQ(t.command, kCmdKernelFirst + ItemOfRow(4));
        }
    }
    EXPECT_EQ(l, 1);
    // A kernel row's Ctrl letter takes over the frame's own shortcut of that key.
    letters[7] = u'B';
    MenuBarLettersOverride(letters.c_str());
    ASSERT_EQ(Build(OneMenu({3, 4, 5, 6, 7})), kMenuBuilt);
    // Before this build Ctrl+B belonged to the frame's own command 32882; now row 7 has it.
    EXPECT_EQ(MenuBarAccelTableFind('B', 'b', true, false, false), kCmdKernelFirst + ItemOfRow(7));
    int command = 0;
    ASSERT_EQ(MenuBarAccelFind(u'L', false, &command), 1);
    EXPECT_EQ(command, kCmdKernelFirst + ItemOfRow(4));
    ASSERT_EQ(MenuBarAltKeyFind(u'+', &command), 1);
    EXPECT_EQ(command, kCmdKernelFirst + ItemOfRow(6));
}

TEST_F(MenuBarAccelerators, TheProgramsLettersHaveNoClash) {
    const std::u16string letters = Group(3, 0);
    ASSERT_FALSE(letters.empty());
    // Capital and small letters are different shortcuts: K gives {K, false} and k gives {K, true}.
    // They don't clash, while two rows with the same k do. Blank rows and the two arrow rows are
    // left out because their characters don't decide a key.
    std::set<std::pair<char16_t, bool>> seen;  // key upper-cased, Shift
    for (size_t row = 0; row < letters.size(); ++row) {
        char16_t k = letters[row];
        if (k == u' ' || row == 48 || row == 49) continue;
        const bool shift = k >= u'a' && k <= u'z';
        if (shift) k = char16_t(k - 32);
        EXPECT_TRUE(seen.insert({k, shift}).second) << "row " << row;
    }
    // The keys the program promises.
    const struct {
        int row;
        char16_t key;
    } promised[] = {{23, u'N'},  {16, u'O'}, {18, u'S'}, {100, u'W'}, {15, u'Q'},
                    {109, u'P'}, {24, u'Z'}, {25, u'Y'}, {110, u'X'}, {111, u'C'},
                    {112, u'V'}, {47, u'A'}, {113, u'8'}};
    // The key of row 113 is the "8" that stands for Delete, and the others are plain capitals, so
    // they work with Ctrl and without Shift.
    for (const auto& p : promised) EXPECT_EQ(letters[size_t(p.row)], p.key) << p.row;
}

TEST_F(MenuBarAccelerators, SectionDigitsOneToNine) {
    ASSERT_EQ(BuildBuiltin(), kMenuBuilt);
    HMENU xf = menus.Popup(u"Transformacije");
    const size_t before = menus.Entries(xf).size();
    MenuRebuildDynamicSection(10);
    std::vector<MenuEntry> e = menus.Entries(xf);
    // The separator is counted because this menu already holds entries.
    ASSERT_EQ(e.size(), before + 11);  // a separator and ten items
    int digit = 0;
    for (const MenuEntry& m : e) {
        if (m.id < kCmdCustomXformFirst || m.id >= kCmdCustomXformFirst + 10) continue;
        // The command's distance from the first id is the place in the section. `digit` goes up by
        // one for each item met, so this also proves that the items stand in ascending order.
        // Places 0 to 8 get the digits 1 to 9, and the tenth item has no shortcut.
        const int i = m.id - kCmdCustomXformFirst;
        EXPECT_EQ(i, digit++);
        if (i < 9)
            EXPECT_EQ(m.accel, (MenuAccelShown{char16_t(u'1' + i), true, false, false}));
        else
            EXPECT_EQ(m.accel, MenuAccelShown{});
    }
    EXPECT_EQ(digit, 10);
    MenuRebuildDynamicSection(0);
    // Zero items take the separator away too, which brings the menu back to its old size.
    EXPECT_EQ(menus.Entries(xf).size(), before);
}

TEST_F(MenuBarAccelerators, TheSectionsSeparatorGoesInWhenItsMenuHoldsEntries) {
    struct Case {
        const char* what;
        std::vector<int> rows;  // the menu's rows, 137 the anchor
        std::vector<int> ids;   // the menu afterwards: 0 a separator, -1 the row-3 item
    };
    const int a = kCmdCustomXformFirst;
    const Case cases[] = {
        {"the anchor alone", {137}, {a, a + 1}},
        {"the anchor first, an item after", {137, 3}, {0, a, a + 1, -1}},
        {"the anchor after an item", {3, 137}, {-1, 0, a, a + 1}},
    };
    // The separator depends on whether the menu has any entry, before or after the anchor. With
    // the anchor first and row 3 after it, the section still starts with a separator, though
    // nothing stands above it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Desc d;
        d.head(1, "");
        d.nested();
        d.head(int(c.rows.size()), "Sekcija");
        for (int r : c.rows) d.row(r);
        ASSERT_EQ(Build(d.Wrap(int(c.rows.size()))), kMenuBuilt);
        MenuRebuildDynamicSection(2);
        std::vector<int> ids;
        for (const MenuEntry& e : menus.Entries(menus.Popup(u"Sekcija")))
            ids.push_back(e.kind == MenuEntryKind::Separator       ? 0
                          : e.id == kCmdKernelFirst + ItemOfRow(3) ? -1
                                                                   : e.id);
        EXPECT_EQ(ids, c.ids);
        MenuRebuildDynamicSection(0);
        // The anchor has no entry of its own, so an empty section leaves one entry fewer than
        // there are rows. The case with the anchor alone ends with an empty menu.
        EXPECT_EQ(menus.Entries(menus.Popup(u"Sekcija")).size(), c.rows.size() - 1);
    }
}

// Turns the find's result and output argument into the single number the router wants, with 0 for
// no command. Shift is fixed to false, so letters with Shift are not reached through this
// function.
int routeAccel(uint32_t key) {
    int command = 0;
    return MenuBarAccelFind(char16_t(key), false, &command) ? command : 0;
}
// The same conversion for keys pressed with Alt. The router hands over a 32-bit character, which
// is cut to 16 bits here.
int routeAlt(char32_t key) {
    int command = 0;
    return MenuBarAltKeyFind(char16_t(key), &command) ? command : 0;
}
// Reports no kernel key for every input, so the kernel can't claim a key before the menu lookups
// see it.
int noKernel(uint32_t) {
    return 0;
}

TEST_F(MenuBarAccelerators, TheRouterReachesACommandOfEachKind) {
    std::u16string letters(148, u' ');
    letters[3] = u'L';
    letters[4] = u'+';
    letters[5] = u'8';
    MenuBarLettersOverride(letters.c_str());
    ASSERT_EQ(Build(OneMenu({3, 4, 5, 48})), kMenuBuilt);
    const KeyLookups lookups = {routeAccel, routeAlt, noKernel, nullptr,
                                nullptr,    nullptr,  nullptr,  MenuBarAccelTableFind};
    // One key for each way to a command: a letter with Ctrl, a sign with Alt that comes as a
    // character, Delete, and an arrow with Alt. The records hold the kind, the virtual key and the
    // character, then Ctrl and Alt.
    struct Case {
        KeyRecord key;
        int row;
    } cases[] = {
        {{KeyKind::KeyDown, 'L', 0, true, false, false}, 3},
        {{KeyKind::SysChar, 0, '+', false, true, false}, 4},
        {{KeyKind::KeyDown, kVkDelete, 0, true, false, false}, 5},
        {{KeyKind::SysKeyDown, 0x26, 0, false, true, false}, 48},
    };
    for (const Case& c : cases) {
        const KeyOutcome out = FrameRouteKey(c.key, lookups);
        EXPECT_EQ(out.route, KeyRoute::Command) << c.row;
        EXPECT_EQ(out.command, kCmdKernelFirst + ItemOfRow(c.row)) << c.row;
    }
    // Delete without Ctrl is not a menu key.
    EXPECT_EQ(FrameRouteKey({KeyKind::KeyDown, kVkDelete, 0, false, false, false}, lookups).route,
              KeyRoute::Framework);
}

// ---- the words of the shortcut column

using StringTableWording = MenuBuildTest;

// The shortcut of a menu row as a Croatian reader expects it, written out here apart from the
// string table: Shift, Ctrl, Alt, then the key; the arrows and Delete by their Croatian words.
std::u16string CroatianShortcut(const MenuAccelShown& a) {
    // Any key without a case below stands for itself, so a letter or a sign such as "+" is taken
    // over as it is, and Alt with "+" reads "Alt++". Entries without a key have to be skipped by
    // the caller, as a key of 0 would give a string with one zero character.
    std::u16string key(1, a.key);
    switch (a.key) {
        case u'\u2190':
            key = u"Lijevo";
            break;
        case u'\u2191':
            key = u"Gore";
            break;
        case u'\u2192':
            key = u"Desno";
            break;
        case u'\u2193':
            key = u"Dolje";
            break;
        case 0x7F:
            key = u"Del";
            break;
    }
    return std::u16string(a.shift ? u"Shift+" : u"") + (a.ctrl ? u"Ctrl+" : u"") +
           (a.alt ? u"Alt+" : u"") + key;
}

// Every row of the built-in menus, with the kernel's Shift state off and on, shows its shortcut
// in Croatian, never in the toolkit's English key names.
TEST_F(StringTableWording, EveryMenuShortcutIsCroatianInBothShiftForms) {
    ASSERT_EQ(BuildBuiltin(), kMenuBuilt);
    const std::u16string english[] = {u"Up",   u"Down", u"Left",   u"Right",  u"Delete",
                                      u"Page", u"Home", u"Insert", u"Escape", u"Return"};
    for (int shift : {0, 1}) {
        SCOPED_TRACE(shift ? "Shift held" : "no Shift");
        MenuSetShiftState(shift);
        MenuFlushUpdates();
        MenuBarRefreshShownKeys();
        int shortcuts = 0;
        // Walks the whole tree with a list of menus still to read, starting from the bar and
        // adding each pop-up as it is met. That way entries in nested pop-ups, such as the text
        // styles, are checked along with those at the top.
        std::vector<HMENU> menusLeft = {menus.Bar()};
        while (!menusLeft.empty()) {
            const HMENU menu = menusLeft.back();
            menusLeft.pop_back();
            for (const MenuEntry& e : menus.Entries(menu)) {
                if (e.kind == MenuEntryKind::Popup) menusLeft.push_back(e.submenu);
                if (!e.accel.key) continue;
                ++shortcuts;
                const std::u16string text = MenuAccelText(e.accel);
                // The expected text is put together by the function above and not by the code
                // under test, so a wrong word in the string table can't agree with itself.
                EXPECT_EQ(text, CroatianShortcut(e.accel)) << e.id;
                for (const std::u16string& word : english)
                    EXPECT_EQ(text.find(word), std::u16string::npos) << e.id;
            }
        }
        // Without a lower bound a walk that found no shortcuts would pass with nothing checked.
        EXPECT_GT(shortcuts, 20);
        struct Row {
            int row;
            const char16_t* text;
            const char16_t* shifted;
        } rows[] = {
            {48, u"Alt+Gore", u"Alt+Gore"},    // Odaberite roditelje
            {49, u"Alt+Dolje", u"Alt+Dolje"},  // Odaberite djecu
            {113, u"Del", u"Del"},             // Očistite
            {16, u"Ctrl+O", u"Ctrl+O"},        // Otvorite...
            {24, u"Ctrl+Z", u"Shift+Ctrl+Z"},  // Poništite, with Shift: all of it
            {29, u"Alt++", u"Alt++"},          // the Alt signs stay signs
        };
        // Just Undo reads differently with Shift, as its row is of the kind that has two forms.
        // The other rows must keep their text, the arrows and Delete among them.
        for (const Row& r : rows)
            EXPECT_EQ(MenuAccelText(EntryOf(ItemOfRow(r.row)).accel), shift ? r.shifted : r.text)
                << "row " << r.row;
    }
    EXPECT_EQ(MenuAccelText(MenuAccelShown{}), u"");
}

// ---- item states

using MenuBarItemState = MenuBuildTest;

TEST_F(MenuBarItemState, TextsFollowTheKernelsItems) {
    SketchActivateFront();
    ASSERT_EQ(BuildBuiltin(), kMenuBuilt);
    MenuFlushUpdates();
    int checked = 0;
    // Some live items have no entry in a menu, such as the custom section's anchor, and are passed
    // over when the lookup fails. The final count makes sure that this didn't leave out nearly
    // everything.
    for (int i = 0; i < kMenuItemCap; ++i) {
        const MenuItem* it = MenuItemAt(i);
        if (!it) continue;
        MenuEntry e;
        if (!menus.Find(kCmdKernelFirst + i, &e)) continue;
        char16_t buf[256];
        // The kernel's text is plain, while the entry holds it with ampersands doubled, so it has
        // to be escaped before the two can be compared.
        MenuItemText(i, buf, 256);
        EXPECT_EQ(e.text, MenuBarEscapeText(buf)) << "row " << it->row;
        EXPECT_NE(e.text, u"X#") << "row " << it->row;
        EXPECT_EQ(e.enabled, it->enabled != 0) << "row " << it->row;
        ++checked;
    }
    EXPECT_GT(checked, 100);
}

TEST_F(MenuBarItemState, CheckFormsSwapTheEntryInPlace) {
    ASSERT_EQ(Build(OneMenu({3, 4, 5})), kMenuBuilt);
    const int item = ItemOfRow(4);
    HMENU m = menus.Popup(u"Tipke");
    // The third argument is the item's new form and the fourth the form it had before. Forms 3 and
    // 10 make a check entry, and 0 turns it back into a plain one. The item stays at index 1
    // between its neighbours throughout, keeping its command, so a swap must not append it at the
    // end.
    for (int form : {3, 10}) {
        MenuBarItemSetState(item, 4, form, 0, 1, 1);
        std::vector<MenuEntry> e = menus.Entries(m);
        ASSERT_EQ(e.size(), 3u);
        EXPECT_EQ(e[1].kind, MenuEntryKind::Check) << form;
        EXPECT_EQ(e[1].id, kCmdKernelFirst + item);
        EXPECT_TRUE(e[1].checked);
        EXPECT_TRUE(e[1].enabled);
        MenuBarItemSetState(item, 4, form, form, 0, 0);  // greyed at value 0, still checked
        e = menus.Entries(m);
        EXPECT_TRUE(e[1].checked);
        EXPECT_FALSE(e[1].enabled);
        MenuBarItemSetState(item, 4, 0, form, 1, 1);  // the form drops the mark: plain again
        e = menus.Entries(m);
        EXPECT_EQ(e[1].kind, MenuEntryKind::Plain) << form;
        EXPECT_EQ(e[1].id, kCmdKernelFirst + item);
        EXPECT_FALSE(e[1].checked);
    }
}

TEST_F(MenuBarItemState, TheArcInteriorPopUpComesAndGoes) {
    ASSERT_EQ(Build(OneMenu({3, 9, 5})), kMenuBuilt);
    const int item = ItemOfRow(9);
    HMENU m = menus.Popup(u"Tipke");
    // The text item chooses the pair of texts: 9 takes strings 231 and 233 of group 1, and 18
    // takes 232 and 234. Each pass ends with form 0, so the next one starts from a plain entry
    // again.
    for (int textItem : {9, 18}) {
        MenuBarItemSetState(item, textItem, 13, 0, 1, 1);
        std::vector<MenuEntry> e = menus.Entries(m);
        ASSERT_EQ(e.size(), 3u);
        ASSERT_EQ(e[1].kind, MenuEntryKind::Popup);
        EXPECT_EQ(MenuBarArcInteriorItem(), item);
        const std::vector<MenuEntry> two = menus.Entries(e[1].submenu);
        ASSERT_EQ(two.size(), 2u);
        EXPECT_EQ(two[0].id, kCmdArcInteriorPlain);
        EXPECT_EQ(two[1].id, kCmdArcInteriorVariant);
        const int first = textItem == 18 ? 232 : 231;
        EXPECT_EQ(two[0].text, MenuBarEscapeText(Group(1, first).c_str()));
        EXPECT_EQ(two[1].text, MenuBarEscapeText(Group(1, first + 2).c_str()));
        // Each command sets the kernel's variant flag its way and names the item to run.
        EXPECT_EQ(MenuBarArcInteriorCommand(kCmdArcInteriorPlain), item);
        // The flag is 1 after the plain command and 0 after the variant one. Both answer with the
        // same item, so the flag is the sole thing that tells the kernel which interior to build.
        EXPECT_EQ(CmdVariantFlag(), 1);
        EXPECT_EQ(MenuBarArcInteriorCommand(kCmdArcInteriorVariant), item);
        EXPECT_EQ(CmdVariantFlag(), 0);
        EXPECT_EQ(MenuBarArcInteriorCommand(kCmdColourFirst), -1);
        const int live = menus.LiveMenus();
        MenuBarItemSetState(item, 9, 0, 13, 1, 1);
        e = menus.Entries(m);
        EXPECT_EQ(e[1].kind, MenuEntryKind::Plain);
        EXPECT_EQ(e[1].id, kCmdKernelFirst + item);
        EXPECT_EQ(menus.LiveMenus(), live - 1);  // the pop-up is gone with its entry
        EXPECT_EQ(MenuBarArcInteriorItem(), -1);
        // A late command for the gone pop-up runs nothing and leaves the flag.
        EXPECT_EQ(MenuBarArcInteriorCommand(kCmdArcInteriorPlain), -1);
        // The flag is still 0 from the variant command before, which shows that the refused
        // command did not set it to 1.
        EXPECT_EQ(CmdVariantFlag(), 0);
    }
}

TEST_F(MenuBarItemState, AnArcsInteriorIsChosenInThePopUp) {
    // One arc selected: its row offers the pop-up; sectors (genus 26) or arc segments (27) come
    // of the command chosen there, run as the frame runs it.
    ScopedSketch sketch;
    SketchActivateFront();
    // The coordinates are written straight into the point object, so the point has to be
    // recomputed before an object built on it can use them.
    auto point = [](double x, double y) {
        GObj* p = gobjtest::Point();
        reinterpret_cast<PointObject*>(p)->x = x;
        reinterpret_cast<PointObject*>(p)->y = y;
        GObjRecompute(p, nullptr, 0);
        return p;
    };
    // The three points lie on the circle of radius 10 around the origin, at 0, 45 and 90 degrees:
    // h is about 7.07, and h² + h² = 100. They are distinct and not on one line, so the arc
    // through them is defined.
    const double h = 10 / std::sqrt(2.0);
    GObj* arc = gobjtest::Make(93, {point(10, 0), point(h, h), point(0, 10)});
    GObjRecompute(arc, nullptr, 0);
    ASSERT_TRUE(arc->defined);
    ASSERT_EQ(BuildBuiltin(), kMenuBuilt);
    struct Case {
        int command, genus;
    };
    for (const Case& c : {Case{kCmdArcInteriorPlain, 26}, Case{kCmdArcInteriorVariant, 27}}) {
        SCOPED_TRACE(c.command);
        // The selection is made anew in each pass and the updates flushed after it, because the
        // row gets its pop-up from the item state that follows the selection.
        SelClearSelection();
        SelAddObject(arc);
        MenuFlushUpdates();
        const int item = ItemOfRow(9);
        ASSERT_GE(item, 0);
        ASSERT_EQ(MenuBarArcInteriorItem(), item);
        EXPECT_EQ(MenuBarArcInteriorPlainEnabled(), 1);
        // Remembers the last object in the sketch's list. What the command builds is added behind
        // it, so exactly one object must follow, and its genus tells which interior was chosen.
        GObj* last = sketch->firstObject;
        while (last->listNext) last = last->listNext;
        UiRunKernelCommand(MenuBarArcInteriorCommand(c.command));
        ASSERT_NE(last->listNext, nullptr) << "nothing built";
        EXPECT_EQ(last->listNext->genus, c.genus);
        EXPECT_EQ(last->listNext->listNext, nullptr);
        // Takes the new interior back, so that the second pass starts from the same list and again
        // finds a single object behind the last.
        ASSERT_EQ(UndoRedoCommand(0), 0);
    }
    SelClearSelection();
    MenuFlushUpdates();
    EXPECT_EQ(MenuBarArcInteriorItem(), -1) << "no arc selected: the plain item is back";
}

TEST_F(MenuBarItemState, SectionFontMenuAndFormatBarForms) {
    ASSERT_EQ(BuildBuiltin(), kMenuBuilt);
    MenuFlushUpdates();
    // Form 15: the section follows the value.
    MenuRebuildDynamicSection(2);
    HMENU xf = menus.Popup(u"Transformacije");
    // Counts the section's items and how many of them are enabled. Finding both items is checked
    // each time, since a section that had vanished would otherwise look the same as a disabled
    // one.
    auto sectionEnabled = [&]() {
        int n = 0, on = 0;
        for (const MenuEntry& e : menus.Entries(xf)) {
            if (e.id >= kCmdCustomXformFirst && e.id < kCmdCustomXformFirst + 2) {
                ++n;
                on += e.enabled;
            }
        }
        EXPECT_EQ(n, 2);
        return on;
    };
    // Row 137 has no entry to change; a state set on its item is passed on to the entries of the
    // section instead.
    const int anchor = ItemOfRow(137);
    MenuBarItemSetState(anchor, 0, 15, 0, 1, 1);
    EXPECT_EQ(sectionEnabled(), 2);
    MenuBarItemSetState(anchor, 0, 15, 15, 0, 0);
    EXPECT_EQ(sectionEnabled(), 0);
    MenuRebuildDynamicSection(2);  // rebuilt with the remembered state
    EXPECT_EQ(sectionEnabled(), 0);
    // Form 12 on row 97's item: the "Tekst" pop-up's entry.
    int popupItem = -1, barItem = -1;
    // Row 97 has two items and ItemOfRow gives one of them, so the table is searched and the
    // binding tells them apart: the format bar's item has 1 in its first place.
    for (int i = 0; i < kMenuItemCap; ++i) {
        const MenuItem* it = MenuItemAt(i);
        if (!it || it->row != 97) continue;
        (it->binding[0] == 1 ? barItem : popupItem) = i;
    }
    ASSERT_GE(popupItem, 0);
    ASSERT_GE(barItem, 0);
    // Reads the entry afresh on each call, as the recorder hands out copies that don't follow
    // later changes. It is looked for in every menu of the bar, so the test doesn't depend on
    // where the description puts it.
    auto tekst = [&]() {
        for (const std::u16string& t : menus.Titles()) {
            for (const MenuEntry& e : menus.Entries(menus.Popup(t)))
                if (e.kind == MenuEntryKind::Popup && e.text == u"Tekst") return e;
        }
        ADD_FAILURE() << "no Tekst pop-up";
        return MenuEntry{};
    };
    MenuBarItemSetState(popupItem, 0, 12, 0, 1, 1);
    EXPECT_TRUE(tekst().enabled);
    MenuBarItemSetState(popupItem, 0, 12, 12, 0, 0);
    EXPECT_FALSE(tekst().enabled);
    // The format bar's item changes no menu.
    const size_t logged = menus.log.size();
    // Form 3 would turn an ordinary item into a check entry. This item stands for a control
    // outside the menus, so nothing may reach the backend.
    MenuBarItemSetState(barItem, 0, 3, 0, 1, 1);
    EXPECT_EQ(menus.log.size(), logged);
}

TEST_F(MenuBarItemState, ContextMenuEntries) {
    SketchActivateFront();
    // Receives the kernel items made just for one context menu. The caller has to hand the list to
    // MenuBarContextEnd afterwards, which frees the items and empties the list; otherwise they
    // would stay in the table.
    std::vector<int> temporary;
    EXPECT_TRUE(MenuBarContextEntries(false, &temporary).empty()) << "nothing built";
    ASSERT_EQ(BuildBuiltin(), kMenuBuilt);
    MenuFlushUpdates();
    const int live = LiveItems();
    for (bool onObject : {false, true}) {
        const std::vector<MenuContextEntry> entries = MenuBarContextEntries(onObject, &temporary);
        EXPECT_EQ(LiveItems(), live + int(temporary.size()));
        // It starts as true so that a separator at the very top counts as doubled. If it is still
        // true after the last entry, the menu ended in a separator.
        bool previousSeparator = true;
        std::vector<std::u16string> texts;
        for (const MenuContextEntry& e : entries) {
            if (e.kind == MenuEntryKind::Separator) {
                EXPECT_FALSE(previousSeparator) << "separators doubled or leading";
                previousSeparator = true;
                continue;
            }
            previousSeparator = false;
            EXPECT_EQ(std::count(texts.begin(), texts.end(), e.text), 0) << "a text twice";
            texts.push_back(e.text);
            if (e.kind == MenuEntryKind::Popup) {
                EXPECT_TRUE(onObject) << "the colour pop-up goes with objects only";
                EXPECT_EQ(e.children.size(), 16u);
                // The pop-up has children and no command of its own, so the check of the item's
                // state below does not apply to it.
                continue;
            }
            const int item = e.command - kCmdKernelFirst;
            // The two arguments are opposites of each other: 1, 0 is asked for empty space and 0,
            // 1 for a menu opened on an object.
            EXPECT_TRUE(MenuItemHasState(item, onObject ? 0 : 1, onObject ? 1 : 0));
        }
        EXPECT_FALSE(previousSeparator && !entries.empty()) << "a trailing separator";
        MenuBarContextEnd(&temporary);
        EXPECT_TRUE(temporary.empty());
        EXPECT_EQ(LiveItems(), live);
    }
    // Empty space with nothing selected offers at least "Prikažite sve sakriveno"-like rows of
    // the empty-space menu; every one carries the empty-space flag (or its argument bit).
    std::vector<MenuContextEntry> empty = MenuBarContextEntries(false, &temporary);
    // The entries show what was offered, but the row flags tell why, so this goes through the
    // temporary items and looks up each one's row in the table.
    for (int t : temporary) {
        const int row = MenuItemRowOf(t);
        const uint8_t flags = MenuRowTable[row].flags;
        EXPECT_TRUE((flags & kRowEmptyMenu) || (flags & kRowContextBits)) << row;
    }
    MenuBarContextEnd(&temporary);
}

TEST_F(MenuBarItemState, SpeedRangeTexts) {
    // Equal ends give one number and no dash. Small speeds get more decimals: 0.001 keeps three,
    // 0.25 and 0.50 two, 2.0 and 10.0 one. Two zeros give an empty text, while a tiny speed that
    // is not zero still shows as 0.000.
    EXPECT_EQ(MenuBarSpeedRangeText(0.25, 0.25, u'-'), u"0.25");
    EXPECT_EQ(MenuBarSpeedRangeText(0, 0, u'-'), u"");
    EXPECT_EQ(MenuBarSpeedRangeText(0.5, 2, u'\u2013'), u"0.50\u20132.0");
    EXPECT_EQ(MenuBarSpeedRangeText(0.001, 10, u'-'), u"0.001-10.0");
    EXPECT_EQ(MenuBarSpeedRangeText(0.0001, 0.0001, u'-'), u"0.000");
}

TEST_F(MenuBarItemState, KernelKeyCodesWithAltAndCtrl) {
    struct Case {
        // Alt and Ctrl give codes to the arrow keys alone; every other key listed gives 0 with
        // either. Where both are held Alt wins: Left is 18 with Ctrl, 13 with Alt and 13 with
        // both. Up and Down have no code for Ctrl alone.
        uint32_t vk;
        int plain, alt, ctrl, both;
    } cases[] = {
        {kVkBack, 6, 0, 0, 0},   {0x09, 9, 0, 0, 0},   {0x0D, 8, 0, 0, 0},    {0x1B, 1, 0, 0, 0},
        {0x21, 19, 0, 0, 0},     {0x22, 20, 0, 0, 0},  {0x23, 12, 0, 0, 0},   {0x24, 11, 0, 0, 0},
        {0x25, 2, 13, 18, 13},   {0x26, 4, 15, 0, 15}, {0x27, 3, 14, 17, 14}, {0x28, 5, 16, 0, 16},
        {kVkDelete, 7, 0, 0, 0}, {'A', 0, 0, 0, 0},    {0x70, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KeyToKernelCode(c.vk, false, false), c.plain) << c.vk;
        EXPECT_EQ(KeyToKernelCode(c.vk, true, false), c.alt) << c.vk;
        EXPECT_EQ(KeyToKernelCode(c.vk, false, true), c.ctrl) << c.vk;
        EXPECT_EQ(KeyToKernelCode(c.vk, true, true), c.both) << c.vk;
    }
}

}  // namespace

namespace {

TEST_F(MenuBarItemState, ArrowKeyDeltaFromHeldAndQueuedKeys) {
    constexpr uint32_t kLeft = 0xff51, kUp = 0xff52, kRight = 0xff53, kPadDown = 0xff99;
    using K = InputKind;
    // `held` carries the keys that are down from one call to the next, and the function updates it
    // from the queue, so the next case goes on from what this one leaves.
    std::set<uint32_t> held = {kLeft, kRight};
    std::vector<InputRecord> queue;
    // The 9s are there to show that both outputs are written even when the result is zero.
    int dx = 9, dy = 9;
    // Opposite keys cancel, but an arrow still counts.
    EXPECT_EQ(ArrowKeyDeltaApply(&held, &queue, &dx, &dy), 1);
    EXPECT_EQ(dx, 0);
    EXPECT_EQ(dy, 0);
    // A queued press and release of Up counts once; the left release and a letter are dropped;
    // the button events stay, in order.
    queue = {{K::ButtonDown, 1, 0, 0},    {K::KeyDown, kUp, 0, 0}, {K::KeyUp, kUp, 0, 0},
             {K::KeyUp, kLeft, 0, 0},     {K::KeyDown, 'a', 0, 0}, {K::ButtonUp, 1, 0, 0},
             {K::KeyDown, kPadDown, 0, 0}};
    // Horizontally Right is left over, as the queued release takes Left out: dx = 1. Vertically Up
    // gives -1, although it was pressed and released within the queue, and the keypad's Down gives
    // +1: dy = 0. A short tap between two calls is therefore not lost.
    EXPECT_EQ(ArrowKeyDeltaApply(&held, &queue, &dx, &dy), 1);
    EXPECT_EQ(dx, 1);  // Right was held; Left was released only in the queue
    EXPECT_EQ(dy, 0);  // Up and the keypad's Down
    // Used key events are marked as consumed and stay in the vector, so readers of the queue have
    // to skip the marked ones.
    std::vector<InputKind> kept;
    for (const InputRecord& r : queue)
        if (!r.consumed) kept.push_back(r.kind);
    EXPECT_EQ(kept, (std::vector<InputKind>{K::ButtonDown, K::ButtonUp}));
    // Up was released again and Left let go, so neither is held. The letter counts as held as
    // well, though it moves nothing.
    EXPECT_EQ(held, (std::set<uint32_t>{kRight, 'a', kPadDown}));
    // Nothing held: no arrow.
    held.clear();
    queue.clear();
    EXPECT_EQ(ArrowKeyDeltaApply(&held, &queue, &dx, &dy), 0);
    EXPECT_EQ(dx, 0);
    EXPECT_EQ(dy, 0);
}

}  // namespace

namespace {

TEST_F(MenuDescription, HelpLinksGoAtTheTopOfTheHelpMenuOnce) {
    MenuBarShowSkeleton();
    const std::vector<MenuEntry> help = menus.Entries(menus.Popup(u"Pomoć"));
    ASSERT_GT(help.size(), 2u);
    EXPECT_EQ(help[0].id, kCmdHelpLinkFirst);
    // The first character of these strings is not part of the text shown, so it is cut off before
    // comparing. The entry for string 2 is indented by five blanks as well.
    EXPECT_EQ(help[0].text, Group(22, 0).substr(1));
    EXPECT_EQ(help[1].text, u"     " + Group(22, 2).substr(1));
    int separators = 0;
    // The last two entries belong to the skeleton and are left out. The condition is written as k
    // + 2 < size because size - 2 would wrap round for a shorter list. Separators among the links
    // use up an id too, so the ids run on without gaps.
    for (size_t k = 0; k + 2 < help.size(); ++k) {
        EXPECT_EQ(help[k].id, kCmdHelpLinkFirst + int(k));
        if (help[k].kind == MenuEntryKind::Separator) ++separators;
    }
    EXPECT_GT(separators, 0);
    EXPECT_EQ(help[help.size() - 1].id, kCmdAbout);  // the skeleton's own entries follow
    // A result of 0 means that nothing was inserted, since the links are already there. The
    // rebuild below must not add them a second time either.
    EXPECT_EQ(MenuBarInsertHelpLinks(), 0);
    ASSERT_EQ(BuildBuiltin(), kMenuBuilt);
    EXPECT_EQ(menus.Entries(menus.Popup(u"Pomoć")).size(), help.size());
}

}  // namespace

// The Transformations menu names each mark once: no two of its items read the same, whatever is
// selected, and the selection enables the one mark it fits.
TEST_F(MenuBarItemState, TheTransformationsMenuNamesEachMarkOnce) {
    ScopedSketch sketch;
    SketchActivateFront();
    ASSERT_EQ(BuildBuiltin(), kMenuBuilt);
    struct Case {
        int points;
        std::vector<std::u16string> enabledMarks;
    };
    // Three points in one place are collinear: an angle or a ratio.
    for (const Case& c :
         {Case{0, {}}, Case{1, {u"Označite središte"}}, Case{2, {u"Označite vektor"}},
          Case{3, {u"Označite kut", u"Označite omjer"}}}) {
        SCOPED_TRACE(c.points);
        SelClearSelection();
        // All points are new objects at the same default place, so the number selected is what
        // changes from case to case, and the bar's texts follow after the flush.
        for (int i = 0; i < c.points; ++i) SelAddObject(gobjtest::Point());
        MenuFlushUpdates();
        std::vector<std::u16string> texts, marks;
        for (const MenuEntry& e : menus.Entries(menus.Popup(u"Transformacije"))) {
            if (e.kind == MenuEntryKind::Separator) continue;
            texts.push_back(e.text);
            // Looking for the word from position 0 backwards, with 0 as the wanted result, tests
            // that the text begins with it. Disabled marks are left out here but still take part
            // in the check for equal texts.
            if (e.enabled && e.text.rfind(u"Označite", 0) == 0) marks.push_back(e.text);
        }
        // Equal texts are found as neighbours, so a sorted copy is needed. `texts` itself keeps
        // the order of the menu for the check of the first item.
        std::vector<std::u16string> sorted = texts;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
        EXPECT_EQ(marks, c.enabledMarks);
        EXPECT_EQ(texts.front(), u"Označite središte");
    }
    SelClearSelection();
}
