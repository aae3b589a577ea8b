// Message intake: complete board messages and player replies go from the
// receive buffers to their translations, with DTR low on the board port.
#ifndef VANTOR_BRIDGE_INTAKE_H
#define VANTOR_BRIDGE_INTAKE_H

void PCBManagement(void);
void LDPManagement(void);

#endif  // VANTOR_BRIDGE_INTAKE_H
