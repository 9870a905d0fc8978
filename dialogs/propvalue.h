// The value page (slot 5) and the parameter page (slot 13) of the object sheet: their slot
// exchanges are declared with the slot table in propmodel.h; this header gives the rules their
// pages share with the shell.
#pragma once

#include <string>

class DlgControls;
struct FieldDescriptor;
struct GObj;

// The value page's caption radios 1266, 1267 and 1268 stand for modes 0, 1 and 3. While a guard
// lives, the mode descriptor holds the radio offset (3 as 2, 2 as 4: no radio) with a maximum of
// 2; when it goes, on every path, the offsets become modes again and the maximum is 3.
class PropCaptionRemap {
  public:
    explicit PropCaptionRemap(FieldDescriptor* mode);
    ~PropCaptionRemap();
    PropCaptionRemap(const PropCaptionRemap&) = delete;
    PropCaptionRemap& operator=(const PropCaptionRemap&) = delete;

  private:
    FieldDescriptor* mode_;
};

// What the value page sets when it loads, besides the standard exchange: the text of radio 1266
// ("Izvorno ime", or "Izvorno računanje" for a calculation of the measurement genus) and its
// enabled state (disabled for a parameter), the unit label 1289 by the parameter's unit kind and
// the sketch's units, and the parameter group shown only with the parameter value.
void PropValuePageLoad(DlgControls* dlg, GObj* obj, const FieldDescriptor* r);

// The text between the parameter page's step and time edits: "jedinice po" for a continuous
// change, "jedinice svaki" for a discrete one.
std::u16string PropParameterStepText(bool discrete);

// The strings of the value page's precision combo 1078: "jedinice" ... "stotisućinka".
inline constexpr int kPropPrecisionFirstString = 1398;
inline constexpr int kPropPrecisionCount = 6;
