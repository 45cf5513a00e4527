// How much a stream still holds, for checking a count read from a file before it sizes an allocation.
#pragma once

class CInStream;

// The bytes from the read position to the end; -1 when the stream cannot tell.
int bytesLeft(CInStream& in);
