// Opening a configured file without being led by another user's symbolic
// link: a link in a world-writable folder (such as /tmp) is followed only
// when it was made by the user who follows it, by the folder's owner (the
// rule of the kernel's fs.protected_symlinks), or by the owner of the file
// it finally leads to. So vantor-web run as root cannot be made to serve
// another user's private file by a link planted beside the files it reads.
// The path is walked one part at a time, each link read from the very link
// whose owner was judged, so the check cannot be raced.
#ifndef VANTOR_WEB_SAFE_OPEN_H
#define VANTOR_WEB_SAFE_OPEN_H

#include <sys/types.h>

#include <string>

namespace vantor::web {

struct LinkFacts {
  uid_t link_owner = 0;
  uid_t folder_owner = 0;  // of the folder the link is in
  mode_t folder_mode = 0;
  uid_t follower = 0;      // the effective user that follows it
  uid_t file_owner = 0;    // of the file opened at the end
};
bool MayFollowLink(const LinkFacts& facts);

// open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC), each link on the
// way judged by MayFollowLink for `follower`; -1 with the reason.
int OpenFollowingTrustedLinks(const std::string& path, uid_t follower, std::string* error);

}  // namespace vantor::web

#endif  // VANTOR_WEB_SAFE_OPEN_H
