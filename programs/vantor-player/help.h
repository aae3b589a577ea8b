// vantor-player --help.
#ifndef VANTOR_PROGRAMS_VANTOR_PLAYER_HELP_H
#define VANTOR_PROGRAMS_VANTOR_PLAYER_HELP_H

namespace vantor::player_front {

extern const char kUsage[];

}  // namespace vantor::player_front

#endif  // VANTOR_PROGRAMS_VANTOR_PLAYER_HELP_H
