// File rights that hold for the test's thread even when it runs as root: the thread's effective capabilities
// lose CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH for the life of the object (threads it starts meanwhile
// inherit that), so that a file of mode 0000 truly does not open. Nothing to do for another user.
#pragma once

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

namespace tarvenn::essai {

class DroitsSansContournement {
  public:
    DroitsSansContournement() {
        if (::geteuid() != 0 || ::syscall(SYS_capget, &entete_, avant_) != 0) return;
        __user_cap_data_struct apres[2] = {avant_[0], avant_[1]};
        for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
            apres[CAP_TO_INDEX(cap)].effective &= ~CAP_TO_MASK(cap);
        actif_ = ::syscall(SYS_capset, &entete_, apres) == 0;
    }
    ~DroitsSansContournement() {
        if (actif_) ::syscall(SYS_capset, &entete_, avant_);
    }
    DroitsSansContournement(const DroitsSansContournement&) = delete;
    DroitsSansContournement& operator=(const DroitsSansContournement&) = delete;

  private:
    __user_cap_header_struct entete_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct avant_[2]{};
    bool actif_ = false;
};

// The same for programs the test starts: a root program regains every capability when it starts, unless its
// bounding set lacks them. `lancer` runs on a thread of its own whose bounding set loses CAP_DAC_OVERRIDE and
// CAP_DAC_READ_SEARCH for good (the test's other threads keep theirs), so that what it starts, and what
// those start, find file rights as they are. False, without running it, when the set cannot be lowered here.
template <class F>
bool lancer_sans_contournement(F&& lancer) {
    if (::geteuid() != 0) {
        lancer();
        return true;
    }
    bool abaisse = false;
    std::thread fil([&] {
        abaisse = ::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) == 0 &&
                  ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) == 0;
        if (abaisse) lancer();
    });
    fil.join();
    return abaisse;
}

}  // namespace tarvenn::essai
