// The serial port layer: port discovery, UART identification, port
// configuration and restoration, receive handlers, transmission, searches of
// the receive buffers and line-error reporting.
#ifndef VANTOR_SERIAL_SERIAL_H
#define VANTOR_SERIAL_SERIAL_H

#include "bridge/globals.h"

// address.cpp
void GetCOMAddresses(int16_t* com);
// detect.cpp
int16_t UARTTypeDetection(int16_t base);
// printuar.cpp
void PrintUARTType(int16_t uart);
// openport.cpp: returns "ok" or the text naming the register that failed.
const char* OpenCOMPort(int16_t base, int32_t baud, const int16_t* config, const char* setting,
                        int16_t com);
void PrintUARTRegs(uint8_t divl, uint8_t divh, uint8_t ier, uint8_t fcr, uint8_t lcr, uint8_t mcr,
                   uint8_t scr, uint8_t iir, uint8_t lsr, uint8_t msr, uint8_t pic);
// restore.cpp
void RestoreCOMPorts(void);
// isr.cpp
void INCOM1(void);
void INCOM2(void);
void INCOM3(void);
void INCOM4(void);
// reset.cpp
void ResetCOMBuffers(void);
// Empty the player (COM1) or board (COM2) receive buffer: count 0, all 512
// bytes zero, safely with respect to the receive handler.
void ClearRXCOM1(void);
void ClearRXCOM2(void);
// write.cpp
void SerialTX(int16_t base, const byte* buffer, int16_t length);
// search.cpp
byte SearchCharCOM1(char ReqChar);
byte SearchCharCOM2(char ReqChar);
// errors.cpp
void CheckCommErrors(void);

#endif  // VANTOR_SERIAL_SERIAL_H
