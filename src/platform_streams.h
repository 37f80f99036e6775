// The POSIX side's standard streams that the program was started without.
#ifndef RECORDS_PLATFORM_STREAMS_H
#define RECORDS_PLATFORM_STREAMS_H

// True when descriptor is one of the standard streams that the program
// was started without (platform_open_closed_streams put the null device
// there): to the program it is still closed.
bool stream_closed_at_start(int descriptor);

#endif
