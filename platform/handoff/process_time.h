// The processor time of the whole process, for telling a throttled or crowded process from one
// whose threads run at will.
#pragma once

#include <chrono>
#include <ctime>

// A clock_gettime-shaped call: the system's, or a test's answer for it.
using ClockGetTime = int (*)(clockid_t, timespec*);

// The processor time that every thread of the process has used so far, user and system
// together; negative where the system does not tell (no such clock, or a sandbox refuses it).
// A system call on Linux and FreeBSD, since no vDSO serves a processor-time clock; on Linux one
// that brings every running thread's scheduler accounting up to date: read once a span of
// windows.
std::chrono::nanoseconds processTime(ClockGetTime call = clock_gettime);

// How many times processTime() has been called, in every thread together.
unsigned long processTimeReads();
