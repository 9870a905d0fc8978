// Printing the script: pages counted against pages drawn, the title's sizes, the comment on page 1
// only and wrapped within the margins, a page printed alone starting with the same row as in a
// full run, a row taller than a page placed alone, and no ink outside the one-inch margins. Pages
// are written to PDF files and read back with poppler's tools; the text calls are read from the
// drawing layer's call log.
#include "app/scriptprint.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/shellsvc.h"
#include "draw/render.h"
#include "draw/viewscale.h"
#include "plat/call_log.h"
#include "plat/gdi.h"
#include "plat/gdi_host.h"
#include "tests/support/draw_fixture.h"
#include "tests/support/pdf_probe.h"
#include "tests/support/plat_probes.h"
#include "text/mfsnode.h"
#include "tools/scriptviewbar.h"

namespace {

// The script's rows: text, or empty for a separator; a row of "TALL" is drawn at size 257.
std::vector<std::u16string> scriptRows;

MfsNode* rowMarkup(int row) {
    if (row < 1 || row > int(scriptRows.size())) return nullptr;
    const std::u16string& text = scriptRows[size_t(row - 1)];
    if (text.empty()) return nullptr;
    if (text == u"TALL") {
        const MfsStyle big{1, 257, 1, 1, 1, 1, 1, 1, 1, 1, 0};
        MfsNode* span = nullptr;
        MfsNode* inner = MfsNewStyledRow(nullptr, &big, &span);
        MfsNewTextNodeW(inner, text.c_str(), int32_t(text.size()));
        MfsNode* root = MfsNewNode(kMfsRow, nullptr, 0);
        MfsAppendChild(root, span);
        return root;
    }
    MfsNode* root = MfsNewNode(kMfsRow, nullptr, 0);
    MfsNewTextNodeW(root, text.c_str(), int32_t(text.size()));
    return root;
}

// A device of 8.5 x 5 inches at 100 pixels per inch: rows from 100 to 400 between the margins.
constexpr PrintDeviceInfo kDevice{850, 500, 100};
constexpr int kMargin = 100;

std::string Utf8(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) out += char(c);  // the tests' texts are ASCII
    return out;
}

class ScriptPrintLayout : public FontsDrawFixture {
  protected:
    void SetUp() override {
        FontsDrawFixture::SetUp();
        savedDpi_ = ScreenDpi;
        ScreenDpi = 96;
        MetricsSetDefaults();
        StyleTablesSetScale(1.0);
        model_ = *ScriptViewModelDefault();
        model_.RowMarkup = rowMarkup;
        previous_ = ScriptViewModelInstall(&model_);
        scriptRows.clear();
        dir_ = plattest::TestOutputDir();
    }
    void TearDown() override {
        ScriptViewModelInstall(previous_);
        ScreenDpi = savedDpi_;
        FontsDrawFixture::TearDown();
    }

    // n rows "Redak 1" ... "Redak n".
    void Rows(int n) {
        for (int i = 1; i <= n; ++i) scriptRows.push_back(u"Redak " + Wide(std::to_string(i)));
    }
    static std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

    ScriptPrintJob Job(const std::u16string& title, const std::u16string& comment) {
        ScriptPrintJob job;
        job.rows = int32_t(scriptRows.size());
        job.title = title;
        job.comment = comment;
        return job;
    }

    // Prints the pages of the job (in order) into a PDF file; the text calls are logged.
    std::string Print(ScriptPrintJob* job, const std::vector<int>& pages, const std::string& name,
                      plat::CallLog* log = nullptr) {
        const std::string pdf = dir_ + "/" + name + ".pdf";
        std::filesystem::remove(pdf);
        HDC dc =
            plat::CreatePdfPrinterDC(pdf.c_str(), kDevice.dpi, SIZE{kDevice.width, kDevice.height});
        EXPECT_NE(dc, nullptr);
        if (!dc) return pdf;
        for (size_t i = 0; i < pages.size(); ++i) {
            if (i > 0) plat::PrinterNextPage(dc);
            if (log) log->Clear();
            EXPECT_TRUE(ScriptPrintPage(job, dc, pages[i])) << pages[i];
            if (log) pageLogs_.push_back(log->Records());
        }
        EXPECT_EQ(DeleteDC(dc), TRUE);
        return pdf;
    }
    static std::string PageText(const std::string& pdf, int page) {
        const std::string p = std::to_string(page);
        return plattest::CommandOutput("pdftotext -f " + p + " -l " + p + " \"" + pdf +
                                       "\" - 2>/dev/null");
    }
    // The DrawTextW calls of a logged page: {font height (logical), top, text}.
    struct TextCall {
        int height;
        int left;
        int top;
        std::string text;
    };
    static std::vector<TextCall> TextCalls(const std::vector<plat::CallRecord>& records) {
        // A font's creation names its record, its selection its handle: a created font is the
        // next new object selected.
        std::map<int, int> heights;  // handle ordinal -> lfHeight
        int created = 0;
        std::vector<TextCall> calls;
        for (const plat::CallRecord& r : records) {
            if (r.name == "CreateFontIndirectW") created = int(r.args[0]);
            if (r.name == "SelectObject" && created && !heights.count(int(r.args[0]))) {
                heights[int(r.args[0])] = created;
                created = 0;
            }
            if (r.name != "DrawTextW") continue;
            std::string text;
            for (size_t i = 3; i < r.args.size(); ++i) text += char(r.args[i]);
            calls.push_back({heights[int(r.args[2])], int(r.args[0]), int(r.args[1]), text});
        }
        return calls;
    }

    ScriptViewModel model_{};
    std::string dir_;
    std::vector<std::vector<plat::CallRecord>> pageLogs_;

  private:
    const ScriptViewModel* previous_ = nullptr;
    int savedDpi_ = 0;
};

TEST_F(ScriptPrintLayout, ThePagesCountedAreThePagesDrawn) {
    struct Case {
        const char* name;
        std::vector<std::u16string> rows;
        int pages;
    };
    std::vector<std::u16string> thirty;
    for (int i = 1; i <= 30; ++i) thirty.push_back(u"Redak " + Wide(std::to_string(i)));
    const Case cases[] = {
        {"none", {}, 1},
        {"thirty", thirty, 3},
        // The tall row does not fit below the first: it takes page 2 alone, the last row page 3.
        {"tall", {u"Prvi", u"TALL", u"Zadnji"}, 3},
    };
    for (const Case& c : cases) {
        scriptRows = c.rows;
        ScriptPrintJob job = Job(u"Naslov", u"Komentar");
        ASSERT_EQ(ScriptPrintBegin(&job, kDevice), c.pages) << c.name;
        std::vector<int> all;
        for (int p = 1; p <= c.pages; ++p) all.push_back(p);
        const std::string pdf = Print(&job, all, std::string("script_pages_") + c.name);
        EXPECT_EQ(plattest::PdfInfo(pdf, "Pages"), std::to_string(c.pages)) << c.name;
        EXPECT_FALSE(ScriptPrintPage(&job, nullptr, c.pages + 1));
        for (int p = 1; p <= c.pages; ++p)
            EXPECT_EQ(ScriptPrintLayoutOf(&job, p).more, p < c.pages) << c.name << " " << p;
        // Every row is on exactly one page.
        int32_t next = 1;
        for (int p = 1; p <= c.pages; ++p) {
            const ScriptPrintPageInfo info = ScriptPrintLayoutOf(&job, p);
            EXPECT_EQ(info.firstRow, next) << c.name << " " << p;
            next = info.endRow;
        }
        EXPECT_EQ(next, int32_t(c.rows.size()) + 1) << c.name;
    }
    // The tall row alone on page 2.
    const std::string tall = PageText(dir_ + "/script_pages_tall.pdf", 2);
    EXPECT_NE(tall.find("TALL"), std::string::npos) << tall;
    EXPECT_EQ(tall.find("Prvi"), std::string::npos) << tall;
    EXPECT_EQ(tall.find("Zadnji"), std::string::npos) << tall;
}

TEST_F(ScriptPrintLayout, TitleTwelvePointsOnPageOneTenLaterAndTheCommentOnPageOneOnly) {
    Rows(30);
    const std::u16string comment =
        u"Alat konstruira okomicu na pravac kroz zadanu tocku. Komentar je dovoljno dug da se "
        u"prelomi u nekoliko redaka unutar margina stranice, izmedju lijeve i desne margine.";
    ScriptPrintJob job = Job(u"Okomica kroz tocku", comment);
    ASSERT_EQ(ScriptPrintBegin(&job, kDevice), 3);
    plat::CallLog log;
    const std::string pdf = Print(&job, {1, 2}, "script_title", &log);
    ASSERT_EQ(pageLogs_.size(), 2u);
    const std::vector<TextCall> one = TextCalls(pageLogs_[0]);
    const std::vector<TextCall> two = TextCalls(pageLogs_[1]);
    ASSERT_FALSE(one.empty());
    ASSERT_FALSE(two.empty());
    // The title first, at 12 points of 100 dpi (16 pixels) on page 1 and 10 (13) on page 2.
    EXPECT_EQ(one[0].text, "Okomica kroz tocku");
    EXPECT_EQ(one[0].height, -16);
    EXPECT_EQ(one[0].top, kMargin);
    EXPECT_EQ(two[0].text, "Okomica kroz tocku");
    EXPECT_EQ(two[0].height, -13);
    // The comment on page 1 over several lines at 10 points, each at the left margin, then the
    // rows; on page 2 the rows follow the title at once.
    std::string joined;
    int lines = 0;
    size_t i = 1;
    for (; i < one.size() && one[i].text.rfind("Redak", 0) != 0; ++i) {
        EXPECT_EQ(one[i].left, kMargin);
        EXPECT_EQ(one[i].height, -13);
        if (i > 1) {
            EXPECT_GT(one[i].top, one[i - 1].top);
        }
        joined += (joined.empty() ? std::string() : std::string(" ")) + one[i].text;
        ++lines;
    }
    EXPECT_GE(lines, 2);
    EXPECT_EQ(joined, Utf8(comment));
    EXPECT_LT(i, one.size());
    for (size_t k = 1; k < two.size(); ++k) EXPECT_EQ(two[k].text.rfind("Redak", 0), 0u) << k;
    EXPECT_EQ(PageText(pdf, 2).find("Komentar"), std::string::npos);
    EXPECT_NE(PageText(pdf, 1).find("Alat konstruira"), std::string::npos);
}

TEST_F(ScriptPrintLayout, NoRowsPrintsOnePageWithTitleAndComment) {
    ScriptPrintJob job = Job(u"Prazan alat", u"Samo komentar");
    ASSERT_EQ(ScriptPrintBegin(&job, kDevice), 1);
    const std::string pdf = Print(&job, {1}, "script_empty");
    const std::string text = PageText(pdf, 1);
    EXPECT_NE(text.find("Prazan alat"), std::string::npos) << text;
    EXPECT_NE(text.find("Samo komentar"), std::string::npos) << text;
    // Without a title or a comment those blocks are left out.
    ScriptPrintJob bare = Job(u"", u"");
    ASSERT_EQ(ScriptPrintBegin(&bare, kDevice), 1);
    plat::CallLog log;
    Print(&bare, {1}, "script_bare", &log);
    EXPECT_TRUE(TextCalls(pageLogs_.back()).empty());
}

TEST_F(ScriptPrintLayout, PageThreeAloneStartsWithTheRowOfPageThreeOfAFullRun) {
    Rows(30);
    ScriptPrintJob job = Job(u"Naslov", u"Komentar");
    ASSERT_EQ(ScriptPrintBegin(&job, kDevice), 3);
    const std::string full = Print(&job, {1, 2, 3}, "script_full");
    const std::string alone = Print(&job, {3}, "script_page3");
    const std::string out = Print(&job, {3, 1}, "script_out_of_order");
    const std::string third = PageText(full, 3);
    ASSERT_FALSE(third.empty());
    EXPECT_EQ(PageText(alone, 1), third);
    EXPECT_EQ(PageText(out, 1), third);
    EXPECT_EQ(PageText(out, 2), PageText(full, 1));
    const ScriptPrintPageInfo info = ScriptPrintLayoutOf(&job, 3);
    EXPECT_NE(third.find("Redak " + std::to_string(info.firstRow) + "\n"), std::string::npos)
        << third;
    EXPECT_EQ(PageText(full, 2).find("Redak " + std::to_string(info.firstRow) + "\n"),
              std::string::npos);
}

TEST_F(ScriptPrintLayout, NoInkOutsideTheOneInchMargins) {
    scriptRows = {u"Prvi", u"TALL",
                  u"Redak s vrlo dugim tekstom koji ide sve do desnog ruba i "
                  u"dalje preko margine stranice bez prestanka"};
    ScriptPrintJob job = Job(u"Naslov", u"Komentar");
    const int pages = ScriptPrintBegin(&job, kDevice);
    ASSERT_EQ(pages, 3);
    const std::string pdf = Print(&job, {1, 2, 3}, "script_margins");
    const std::string stem = dir_ + "/script_margins_page";
    ASSERT_EQ(
        std::system(
            ("pdftoppm -r 100 -png \"" + pdf + "\" \"" + stem + "\" >/dev/null 2>&1").c_str()),
        0);
    for (int p = 1; p <= pages; ++p) {
        const std::string file = stem + "-" + std::to_string(p) + ".png";
        cairo_surface_t* png = cairo_image_surface_create_from_png(file.c_str());
        ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS) << file;
        const plat::PixelView page = plattest::ViewOf(png);
        ASSERT_EQ(page.width, kDevice.width);
        ASSERT_EQ(page.height, kDevice.height);
        int inside = 0;
        for (int y = 0; y < page.height; ++y) {
            for (int x = 0; x < page.width; ++x) {
                if (plattest::RgbAt(page, x, y) == RGB(255, 255, 255)) continue;
                const bool within = x >= kMargin && x < page.width - kMargin && y >= kMargin &&
                                    y < page.height - kMargin;
                EXPECT_TRUE(within) << "page " << p << " at " << x << "," << y;
                if (!within) {
                    cairo_surface_destroy(png);
                    return;
                }
                ++inside;
            }
        }
        EXPECT_GT(inside, 0) << p;
        cairo_surface_destroy(png);
    }
}

}  // namespace
