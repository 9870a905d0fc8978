// The rules of the kernel's message boxes: the box type that the button bits ask for, the answer
// as the kernel reads it, and the kernel's modal flag around the box.
#pragma once

#include <cstdint>

#include "kernel/sketchhold.h"

enum class MsgBoxType { Ok, OkCancel, YesNo, YesNoCancel };
// The buttons the box answers with (the bits kMsgBox* of shellsvc.h).
enum MsgBoxAnswer : int { kAnswerOk = 1, kAnswerCancel = 2, kAnswerYes = 4, kAnswerNo = 8 };

// OK wins (with Cancel when bit 1 is set); otherwise Yes and No together (with Cancel when bit 1
// is set); anything else is a plain OK box.
MsgBoxType MessageBoxTypeOf(uint32_t flags);

// Sets the kernel's modal flag for its lifetime unless nested; restores it afterwards. The current
// sketch is held meanwhile.
class KernelModalScope {
  public:
    explicit KernelModalScope(int nested);
    ~KernelModalScope();
    KernelModalScope(const KernelModalScope&) = delete;
    KernelModalScope& operator=(const KernelModalScope&) = delete;

  private:
    ModalSketchHold hold_;
    int nested_;
    int saved_;
};

// Shows a box of the type and returns the answer; the shell's toolkit form, or a test's.
using MsgBoxShow = int (*)(MsgBoxType type, const char16_t* text, const char16_t* caption,
                           void* owner);

// Sets the kernel's modal flag unless nested (restoring it afterwards), shows the box and returns
// 1 for OK or Yes.
int MessageBoxRun(MsgBoxShow show, uint32_t flags, const char16_t* text, void* owner, int nested,
                  const char16_t* caption);
