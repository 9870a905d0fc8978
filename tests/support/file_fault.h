// Arms the file layer's fault hook for a test's scope: the k-th call of an operation fails with a
// chosen errno. The destructor disarms every operation, so no fault outlives its test.
//
//   FileFaultGuard fault(plat::FileOp::Rename, 1, EXDEV);
#pragma once

#include "plat/fileio.h"

class FileFaultGuard {
  public:
    FileFaultGuard(plat::FileOp op, int k, int err) { plat::FileFaultArm(op, k, err); }
    ~FileFaultGuard() { plat::FileFaultClear(); }
    FileFaultGuard(const FileFaultGuard&) = delete;
    FileFaultGuard& operator=(const FileFaultGuard&) = delete;
};
