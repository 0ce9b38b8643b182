// The steps of ReplaceReadFile (platform/TrustedWalk.h) as the platform's
// calls table sees them, for the tests of file replacement and of the
// configuration save built on it. Header-only.
#pragma once

#include <functional>
#include <utility>

#include "support/InjectedCalls.h"

namespace ravlin_test {

// The replacing file's write, fsync and chmod, and its rename into place.
enum class ReplaceStep { kWrite, kSync, kChmod, kRename };

// Installed for the object's lifetime. beforeCheck, when given, is called
// once the replacing file is written (at its fsync), before the name is
// checked for the last time; fault, when given, is asked before each step's
// call: a nonzero result fails the call with that errno.
class ReplaceSteps {
public:
    explicit ReplaceSteps(std::function<void()> beforeCheck, std::function<int(ReplaceStep)> fault = nullptr)
        : calls_([beforeCheck = std::move(beforeCheck), fault = std::move(fault)](const SystemCall& made) {
              ReplaceStep step;
              switch (made.kind) {
                  case SystemCall::kWrite: step = ReplaceStep::kWrite; break;
                  case SystemCall::kFsync: step = ReplaceStep::kSync; break;
                  case SystemCall::kFchmod: step = ReplaceStep::kChmod; break;
                  case SystemCall::kRenameAt: step = ReplaceStep::kRename; break;
                  default: return 0;
              }
              const int error = fault ? fault(step) : 0;
              if (error == 0 && step == ReplaceStep::kSync && beforeCheck) beforeCheck();
              return error;
          }) {}

private:
    InjectedCalls calls_;
};

}  // namespace ravlin_test
