// File rights that hold for the test's thread even when it runs as root: the thread's effective capabilities
// lose CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH for the life of the object (threads it starts meanwhile
// inherit that), so that a file of mode 0000 truly does not open. Nothing to do for another user.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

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

}  // namespace tarvenn::essai
