// The rules of the kernel's message boxes; see msgbox.h.
#include "app/msgbox.h"

#include "app/shellsvc.h"
#include "kernel/alert.h"

// Maps button bits to a box type, runs the caller's show function inside a modal scope and reduces
// the answer to 1 or 0. The scope puts back the flag value saved on entry, not zero, so an
// enclosing scope's setting survives.
MsgBoxType MessageBoxTypeOf(uint32_t flags) {
    if (flags & kMsgBoxOk) return (flags & kMsgBoxCancel) ? MsgBoxType::OkCancel : MsgBoxType::Ok;
    if ((flags & kMsgBoxYes) && (flags & kMsgBoxNo)) {
        return (flags & kMsgBoxCancel) ? MsgBoxType::YesNoCancel : MsgBoxType::YesNo;
    }
    // Yes without No, or Cancel alone, ends here.
    return MsgBoxType::Ok;
}

KernelModalScope::KernelModalScope(int nested) : nested_(nested), saved_(KernelMessageBoxFlag) {
    if (!nested_) KernelMessageBoxFlag = 1;
}

KernelModalScope::~KernelModalScope() {
    if (!nested_) KernelMessageBoxFlag = saved_;
}

int MessageBoxRun(MsgBoxShow show, uint32_t flags, const char16_t* text, void* owner, int nested,
                  const char16_t* caption) {
    int answer;
    {
        // The inner block restores the flag before the answer is mapped.
        KernelModalScope modal(nested);
        answer = show(MessageBoxTypeOf(flags), text, caption, owner);
    }
    return answer == kAnswerOk || answer == kAnswerYes ? 1 : 0;
}
