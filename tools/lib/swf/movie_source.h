// The readable description of an interface movie that swftool and the disc build turn into a ".trf"
// movie and its ".data" companion: one item a line, '#' starts a comment, values with spaces go in
// double quotes; positions and sizes are pixels, colours hexadecimal AARRGGBB (or RRGGBB, opaque).
//   movie width=640 height=480 rate=30 frames=1 version=8 background=RRGGBB compressed=0|1
//   font id=N name=TEXT [bold=1] [italic=1]
//   bitmap id=N kind=lossless|lossless2|mapped|jpeg|jpeg3 size=WxH colour=C [texture=FILE]
//   shape id=N rect=X0,Y0,X1,Y1 [fill=C] [bitmap=ID] [line=C,WIDTH]
//   text id=N rect=X0,Y0,X1,Y1 font=ID height=H [colour=C] [var=NAME] [text=TEXT] [align=left|right|center]
//   button id=N shape=ID
//   place depth=N id=ID [x=X] [y=Y] [name=NAME] [frame=1|2]
// Every shape gets a companion mesh of its rectangle; bitmaps carry the texture file given (the
// renderer's texture stream format) or nothing.
#pragma once

#include <string>

// Builds the movie's bytes and its companion's from the description; texture files are read from
// textureFolder (empty: as given). False with the line and the reason at the first fault.
bool buildMovieFromSource(const std::string& source, const std::string& textureFolder, std::string& movie,
                          std::string& companion, std::string& error);
