// The bridge's fixed console texts, as every platform's end-to-end tests
// expect them.
#ifndef VANTOR_TESTS_SUPPORT_BRIDGE_TEXTS_H
#define VANTOR_TESTS_SUPPORT_BRIDGE_TEXTS_H

#include <string>

namespace vantor::testing {

// After the screen clear.
inline const std::string kBanner =
    "\n\t\t\tVANTOR INTERFACE VER. 1.3\n\n"
    "\n\t\t\tCOM1 -> Laserdisc player\n"
    "\n\t\t\tCOM2 -> Game board\n\n";

// Unlike the other texts here, this one does not end in a newline, so an exact comparison must not
// expect one after the last line.
inline const std::string kUsage =
    "\nIncorrect parameters !\n"
    "\nPlease specify :\n"
    "\tLDP type (PHILIPS/PHILIPS_OLD/PIONEER/SONY)\n"
    "and (optional)\n"
    "\tlaserdisc type (SC/NTSC_1983/NTSC_1991)\n"
    "and (optional)\n"
    "\tLDP baud rate (LDP_BR_600/LDP_BR_1200/.../LDP_BR_115200)";

inline const std::string kActivated = "\nVantor interface activated (Ver. 1.3 - Aug, 17th 2008)\n";
inline const std::string kDeactivated = "\nVantor interface deactivated\n";
// The Linux program's notice on standard error once its main loop takes
// board messages: the console's kActivated comes just before the bridge
// clears its buffers, so a board message sent on seeing that may be lost.
inline const std::string kTranslating = "the bridge is translating\n";

// The leading newline leaves a blank line when the cursor already stands at the start of a line.
inline const std::string kIncompatible =
    "\nIncompatible laserdisc type selected !\n"
    "You can't use a NTSC laserdisc with the euro version of Dragon's lair.\n"
    "Read Vantor documentation for more information.\n";

}  // namespace vantor::testing

#endif  // VANTOR_TESTS_SUPPORT_BRIDGE_TEXTS_H
