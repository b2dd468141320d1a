// The running user's own secret, which the program's undo records carry a keyed checksum under:
// 32 random bytes in a file that only this user may read, in the user's own configuration
// folder ($XDG_CONFIG_HOME/amassor/, else ~/.config/amassor/; on Windows the local application
// data's Amassor folder), made on first use. It is the one file the program keeps outside its
// own folder and its collections'.
#pragma once

#include "platform/hashing.h"

namespace amassor {

// Reads the secret, making it (and its folder) when there is none yet. False when no secret
// can be kept: no configuration folder can be named or made, the folder or the file may be
// written or read by others (or is not the user's own), or the file is not whole; the caller
// then keeps no record.
bool LoadUserSecret(HashKey& key);

}  // namespace amassor
