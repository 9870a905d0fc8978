// A recording fake of a window's controls for the dialog rules: each control is a small record
// (class, check state, selection, text, slider range and position, enabled, shown); every call
// is logged as "Call id" so a test can check what the rule touched.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "dialogs/dlgfield.h"

struct FakeControl {
    DlgClass cls = DlgClass::kEdit;
    int check = 0;
    int selection = -1;
    std::u16string text;
    int sliderMin = 0, sliderMax = 100, position = 0;
    bool enabled = true, shown = true;
    int selStart = 0, selEnd = 0;
    double smartValue = 0;
    bool smartValid = true;  // what SmartGetValue answers
    MfsNode* formula = nullptr;
    std::u16string face = u"DejaVu Sans";
};

class FakeControls : public DlgControls {
  public:
    ~FakeControls() override;
    FakeControl& Add(int id, DlgClass cls) {
        controls[id].cls = cls;
        return controls[id];
    }
    FakeControl& At(int id) { return controls.at(id); }
    int Count(const std::string& call) const;
    void (*onSetText)(FakeControls* self, int id) = nullptr;  // runs after each SetText

    DlgClass ClassOf(int id) override;
    int CheckState(int id) override;
    void SetCheckState(int id, int state) override;
    int Selection(int id) override;
    void SetSelection(int id, int index) override;
    std::u16string Text(int id) override;
    void SetText(int id, const std::u16string& text) override;
    void SelectAll(int id) override;
    void TextSelection(int id, int* start, int* end) override;
    void SetTextSelection(int id, int start, int end) override;
    void SetSliderRange(int id, int minimum, int maximum) override;
    int SliderPosition(int id) override;
    void SetSliderPosition(int id, int position) override;
    bool IsEnabled(int id) override;
    void Enable(int id, bool enable) override;
    void Show(int id, bool show) override;
    void Focus(int id) override;
    void SmartSetValue(int id, double value) override;
    bool SmartGetValue(int id, double* value, DlgExchange* ctx) override;
    bool SmartEvaluates(int id) override;  // smartValid
    void SetFormula(int id, MfsNode* tree) override;
    std::u16string FontFace(int id) override;

    std::map<int, FakeControl> controls;
    std::vector<std::string> log;
    int focused = 0;

  private:
    FakeControl* find(int id, const char* call);
};
