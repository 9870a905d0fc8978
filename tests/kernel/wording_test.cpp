// The wording of every text the program shows: strings, group items (menu texts among them) and
// dialog template texts are searched for English words and for "sketch" and "strjelica" in all
// their forms. The program writes "skica" and "strelica"; only texts the design quotes keep the
// old words, and those are listed here with their whole text, so editing one fails too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "kernel/engine.h"
#include "kernel/restable.h"
#include "kernel/strgroup.h"
#include "kernel/texttemplate.h"

namespace {

// The words no text of the program's own may hold (whole words, any case).
const char16_t* const kBannedWords[] = {
    u"sketch",    u"sketcha", u"sketchu", u"sketchem", u"sketchevi", u"sketcheve",
    u"sketcheva", u"applet",  u"appletu", u"help",     u"cancel",    u"button",
    u"static",    u"file",    u"edit",    u"undo",     u"redo",      u"sorry",
    u"unknown",   u"error",   u"warning", u"the",      u"and",       u"of"};
// Every word that starts so is a form of "strjelica".
const char16_t kBannedStem[] = u"strjelic";

// A text kept as the design quotes it: a string ("group.item", or "id N" for a string outside the
// groups) or a template control ("dialog T control C").
struct KeptText {
    const char* key;
    const char16_t* text;
};

const KeptText kKept[] = {
    {"id 36904",
     u"\nKreirajte izraz korištenjem tipkovnice \nili tipkovnice i izbornika \nili umetanjem "
     u"postojecih vrijednosti i funkcija \nklikom na njih u sketchu."},
    {"id 129",
     u"\nSketch\nSketch\nDorvane Datoteka (*.dvn)\n.dvn\nDorvane.Datoteka\nDorvane Datoteka\n"},
    {"id 34008", u"Odaberite ili vucite objekte\nStrjelica translacijskog alata"},
    {"id 34009", u"Odaberite ili rotirajte objekte\nStrjelica rotacijskog alata"},
    {"id 34010", u"Odaberite ili dilatirajte objekte\nStrjelica dilatacijskog alata"},
    {"1.23", u"Novi sketch"},
    {"1.137", u"Otvorena strjelica"},
    {"1.138", u"Šuplja strjelica"},
    {"1.139", u"Ispunjena strjelica"},
    {"1.140", u"Strjelica naprijed"},
    {"1.141", u"Strjelica natrag"},
    {"9.23",
     u"Dinamični tekst u spremniku opisuje objekt u drugom sketchu. Ove poveznice neće biti "
     u"'dinamične' nakon što ih zalijepite u ovaj sketch."},
    {"9.91", u"Datoteka ne sadrži niti jedan sketch."},
    {"9.100",
     u"Sketch je uspješno pretvoren u Jarvane format.\n\nŽelite li prikazati rezultat u "
     u"pregledniku?"},
    {"9.101",
     u"Neke objekte sketcha ne podržava ova verzija Jarvanea i neće se pojaviti u vašem appletu. "
     u"(Ti će objekti biti označeni.)\n\nŽelite li prikazati rezultat u svom pregledniku?"},
    {"9.138", u"Pomoć (Help) nije pronađena"},
    {"9.139",
     u"Dorvane Help nije moguće pronaći. Molimo reinstalirajte Dorvane kako biste pristupili "
     u"Helpu."},
    {"9.146",
     u"Ovaj objekt trenutno ne postoji kao ni objekti koji o njemu zavise u kasnijim "
     u"koracima.\r\n\r\nPovlačenje objekata na sketch može uzrokovati njihov povratak."},
    {"9.185",
     u"Ova naredba crta numeričku vrijednost na određenoj osi ili na stazi drugog objekta. Ali "
     u"takvi objekti nisu vidljivi u vašem sketchu.\n\nŽelite li kreirati nove koordinatne osi, "
     u"kako biste omogućili crtanje vrijednosti?"},
    {"9.187",
     u"Ova naredba crta krivulju definiranu parametarski s parom zadanih funkcija. Ali u vašem "
     u"sketchu ne postoje vidljive funkcije.\n\nOdaberite Nova funkcija (u Meniju Broj) kako "
     u"biste definirali jednu ili više funkcija prije crtanja parova funkcija."},
    {"13.176",
     u"<VL<H<T'Naredba “'><%E><T'” pretpostavlja kako ovaj sketch uključuje '><%3xA|b><T' "
     u"označen '><%C><T', ali se taj objekt ne pojavljuje u ovom sketchu.'>><0><H<T'Konstruirajte "
     u"ili definirajte '><%3xA|b><T' s tom oznakom prije korištenja ove naredbe.'>>>"},
    {"13.177",
     u"<VL<H<T'Naredba “'><%E><T'” pretpostavlja kako ovaj sketch uključuje '><%B><T' "
     u"'><%3xA|c><T' označene '><%D><T', ali se ti objekti ne pojavljuju u ovom "
     u"sketchu.'>><0><H<T'Konstruirajte ili definirajte '><%3xA|c><T' s tim oznakama prije "
     u"korištenja ove komande.'>>>"},
    {"16.43",
     u"Kliknite mjerenja ili funkcije u sketchu kako biste ih uključili u izraz koji "
     u"uređujete"},
    {"25.0",
     u"<H<T'Alat '><SW2<T'za informacije'>><T' opisuje odnose među objektima u sketchu. Kako "
     u"biste ga koristili, prvo kreirajte neke početne objekte (koristeći druge alate ili "
     u"naredbe); a zatim odaberite postojeći objekt ovim alatom.'>>"},
    {"dialog 167 control 1159", u"Pomoću strjelice"},
    {"dialog 172 control 1363", u"Static"},
    {"dialog 174 control 1262", u"Za nove parametre omogući uređivanje u Sketchu"},
    {"dialog 174 control 1264", u"Ovaj sketch"},
    {"dialog 174 control 1265", u"Nove sketcheve"},
    {"dialog 175 control 1264", u"Ovaj sketch"},
    {"dialog 175 control 1265", u"Nove sketcheve"},
    {"dialog 191 control 1264", u"Ovaj sketch"},
    {"dialog 191 control 1265", u"Nove sketcheve"},
    {"dialog 239 control 1159", u"Izvoz strjelica na pravcima i polupravcima"},
    {"dialog 287 control 65535", u"Alat za strjelicu"},
    {"dialog 302 control 1340", u"Strjelica prema naprijed"},
    {"dialog 302 control 1341", u"Strjelica prema natrag"},
    {"dialog 302 control 1387", u"Otvorena strjelica"},
    {"dialog 302 control 1388", u"Prazna strjelica"},
    {"dialog 302 control 1389", u"Puna strjelica"},
    {"dialog 312 control 1264", u"Ovaj Sketch"},
    {"dialog 312 control 1265", u"Nove Sketcheve"},
};

std::string narrow(const std::u16string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t c = s[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size())
            c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6)), out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12)), out += char(0x80 | ((c >> 6) & 0x3F)),
                out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18)), out += char(0x80 | ((c >> 12) & 0x3F)),
                out += char(0x80 | ((c >> 6) & 0x3F)), out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Letters for word splitting: ASCII letters and digits and every unit above ASCII (the Croatian
// letters); everything else separates words.
bool wordUnit(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           c > 0x7F;
}

char16_t lower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c;
}

// What a reader sees of a text: a markup text ("<" first) shows only its T'...' runs; '&'
// mnemonic marks are dropped.
std::u16string shownText(const std::u16string& text) {
    std::u16string shown;
    if (!text.empty() && text[0] == u'<') {
        for (size_t i = 0; i + 1 < text.size(); ++i) {
            if (text[i] != u'T' || text[i + 1] != u'\'') continue;
            const size_t end = text.find(u"'>", i + 2);
            shown += text.substr(i + 2, end == std::u16string::npos ? end : end - i - 2);
            shown += u' ';
            if (end == std::u16string::npos) break;
            i = end;
        }
    } else {
        for (char16_t c : text)
            if (c != u'&') shown += c;
    }
    return shown;
}

// An address (a link, a folder of the help) is no text.
bool isAddress(const std::u16string& text) {
    return text.find(u"://") != std::u16string::npos || (!text.empty() && text.back() == u'/');
}

// The banned words a text holds, in order.
std::vector<std::string> bannedWords(const std::u16string& text) {
    std::vector<std::string> found;
    const std::u16string shown = shownText(text);
    for (size_t i = 0; i < shown.size();) {
        if (!wordUnit(shown[i])) {
            ++i;
            continue;
        }
        size_t end = i;
        std::u16string word;
        while (end < shown.size() && wordUnit(shown[end])) word += lower(shown[end++]);
        bool banned = word.rfind(kBannedStem, 0) == 0;
        for (const char16_t* b : kBannedWords) banned = banned || word == b;
        if (banned) found.push_back(narrow(word));
        i = end;
    }
    return found;
}

// One text of the program with its key.
struct ProgramText {
    std::string key;
    std::u16string text;
};

// Every string (keyed by group and item when a group holds it) and every template text.
std::vector<ProgramText> programTexts() {
    std::vector<ProgramText> all;
    StrGroupTableLoad();
    for (size_t i = 0; i < kResStringCount; ++i) {
        const ResString& s = kResStrings[i];
        std::string key = "id " + std::to_string(s.id);
        for (int g = 0; g < kStrGroupCount; ++g) {
            uint16_t first = 0, last = 0;
            if (StrGroupRange(g, &first, &last) && s.id >= first && s.id <= last)
                key = std::to_string(g) + "." + std::to_string(s.id - first);
        }
        all.push_back({key, std::u16string(s.text, s.length)});
    }
    for (size_t i = 0; i < kResDialogCount; ++i) {
        const DialogTemplate& t = kResDialogs[i];
        all.push_back({"dialog " + std::to_string(t.id), t.caption});
        for (int k = 0; k < t.controlCount; ++k) {
            const DialogControl& c = t.controls[k];
            all.push_back(
                {"dialog " + std::to_string(t.id) + " control " + std::to_string(c.id), c.text});
        }
    }
    return all;
}

bool kept(const ProgramText& t) {
    return std::any_of(std::begin(kKept), std::end(kKept),
                       [&](const KeptText& k) { return t.key == k.key && t.text == k.text; });
}

TEST(StringTableWording, NoTextButTheQuotedOnesHoldsABannedWord) {
    const std::vector<ProgramText> all = programTexts();
    ASSERT_GT(all.size(), 2000u);
    for (const ProgramText& t : all) {
        if (isAddress(t.text) || kept(t)) continue;
        const std::vector<std::string> words = bannedWords(t.text);
        if (words.empty()) continue;
        std::string list;
        for (const std::string& w : words) list += (list.empty() ? "" : ", ") + w;
        ADD_FAILURE() << t.key << " \"" << narrow(t.text) << "\" holds " << list;
    }
}

TEST(StringTableWording, EveryKeptTextStandsWordForWord) {
    const std::vector<ProgramText> all = programTexts();
    std::set<std::string> keys;
    for (const KeptText& k : kKept) {
        EXPECT_TRUE(keys.insert(k.key + narrow(k.text)).second) << "kept twice: " << k.key;
        // A kept text is kept because it holds a banned word; one that no longer does is no
        // exception any more.
        EXPECT_FALSE(bannedWords(k.text).empty()) << k.key;
        const bool found = std::any_of(all.begin(), all.end(), [&](const ProgramText& t) {
            return t.key == k.key && t.text == k.text;
        });
        EXPECT_TRUE(found) << k.key << " no longer reads \"" << narrow(k.text) << "\"";
    }
}

struct WordCase {
    const char16_t* text;
    std::vector<std::string> words;
};

TEST(StringTableWording, FindsWholeWordsInTextAndMarkupOnly) {
    const WordCase cases[] = {
        {u"Nove Sketcheve", {"sketcheve"}},
        {u"u Sketchu.", {"sketchu"}},
        {u"Sketchica i skica", {}},                                    // whole words only
        {u"Strjelicama i strjelicom", {"strjelicama", "strjelicom"}},  // every form
        {u"&Help", {"help"}},                          // the mnemonic mark is no letter
        {u"<H<T'skica '><%3xA|the><T'of'>>", {"of"}},  // markup codes are not read
        {u"Izvoz strelica", {}},
        {u"Edit-Undo", {"edit", "undo"}},
    };
    for (const WordCase& c : cases) EXPECT_EQ(bannedWords(c.text), c.words) << narrow(c.text);
}

// The motion bar's tool tips speak to the user as every other text does, in the formal plural.
TEST(StringTableWording, MotionBarTipsUseTheFormalPlural) {
    struct Tip {
        uint32_t id;
        const char16_t* tip;
    } tips[] = {
        {1189, u"Pokrenite kretanje"},
        {1190, u"Zaustavite kretanje"},
        {1191, u"Pauzirajte kretanje"},
        {1192, u"Promijenite smjer"},
    };
    for (const Tip& t : tips) {
        char16_t buf[256];
        const int n = ResLoadString(t.id, buf, 256);
        const std::u16string text(buf, size_t(n > 0 ? n : 0));
        const size_t br = text.find(u'\n');
        ASSERT_NE(br, std::u16string::npos) << t.id;
        EXPECT_EQ(text.substr(br + 1), t.tip) << t.id;
    }
}

// The arrow tools' status line names the selection as the object of "Povucite", whatever stands
// between them; after the colon of "Odabrano:" it is the subject.
TEST(StringTableWording, TheStatusLineNamesTheSelectionInTheGovernedForm) {
    EngineLoadStrings();
    auto status = [](int item, std::vector<PlaceholderArg> args) {
        char16_t templ[256], out[512];
        StrGroupLoadW(16, item, templ, 256);
        TextExpandPlaceholders(out, args.data(), templ, int(args.size()), 512);
        return std::u16string(out);
    };
    const PlaceholderArg label = PlaceholderArg::Narrow("P1");
    const PlaceholderArg point = PlaceholderArg::GenusName(4, 0);
    const PlaceholderArg objects = PlaceholderArg::GenusName(1, 1);
    EXPECT_EQ(status(37, {label, point, objects}),
              u"Povucite odabrano objekte ili odznačite točku P1");
    EXPECT_EQ(status(38, {label, point, objects}),
              u"Povucite odabrano objekte ili odznačite točku");
    EXPECT_EQ(status(35, {label, point, point}),
              u"Povucite odabrano točku ili odaberite slijedeće točku P1");
    EXPECT_EQ(status(42, {point, PlaceholderArg::Narrow(""), label}), u"Odabrano: točka P1");
}

}  // namespace
