// The readable description of an interface movie, as swftool and the disc build read it: one item a
// line, '#' outside double quotes starts a comment, values with spaces (or a '#') go in double quotes. Positions and sizes are pixels,
// colours hex AARRGGBB (or RRGGBB, opaque).
//   movie width=640 height=480 rate=30 frames=1 version=8 background=RRGGBB compressed=0|1
//   font id=N name=TEXT [bold=1] [italic=1]
//   bitmap id=N kind=lossless|lossless2|mapped|jpeg|jpeg3 size=WxH colour=C [texture=FILE]
//   shape id=N rect=X0,Y0,X1,Y1 [fill=C] [bitmap=ID] [line=C,WIDTH]
//   text id=N rect=X0,Y0,X1,Y1 font=ID height=H [colour=C] [var=NAME] [text=TEXT] [align=left|right|center]
//   button id=N shape=ID [over=ID] [down=ID]
//   action button=ID on=press|release|over|out call="ARG,ARG,..."
//   frame-action call="ARG,ARG,..."
//   place depth=N id=ID [x=X] [y=Y] [name=NAME] [frame=1|2] [sprite=ID, frame=1..1000]
//   sprite id=N [frames=K]
//   tween sprite=ID depth=N from=F to=G [x=X0,X1] [y=Y0,Y1] [xscale=P0,P1] [yscale=P0,P1]
//   export id=N name=LINKAGE
//   actions [sprite=ID]
//     ... an action listing (action_listing.h), its functions closed with "end" ...
//   end
// A button shows its shape, or the "over" and "down" shapes in those states. An action makes the
// button call the program's ExternalInterface with the arguments (numbers where they read as numbers,
// text otherwise) when the pointer does what "on" says: press or release A over it, come over it or
// leave it. A frame action makes the same call once, when the movie first advances. A sprite is a clip
// of its own frames: places with sprite= put objects on them, a tween moves the object at a depth
// in even steps from the first values on frame F to the last on frame G (scales in percent), actions with sprite= play when
// an instance of the sprite is placed, and an export lets actions attach the sprite by its linkage
// name. Actions without sprite= play on the main timeline's first frame. Every shape gets a
// companion mesh of its rectangle; bitmaps carry the texture file given
// (the renderer's texture stream format, relative to the description's folder) or nothing.
// A mistake the movie would carry in silence is refused with its line: a key its item does not take, an
// id defined twice (1 to 32767, one character to an id: the companion keeps ids in 16 signed bits), two
// places at one depth of one frame (the later would replace the earlier), a call of a command the game
// does not take (or with other arguments, or a ButtonPress name its event cannot carry), a sprite's place
// or tween past its frames, a sprite or button that places itself (directly or through others), sprites
// whose frames together hold more than the player takes, a field naming no character of the kind it
// needs (font=, bitmap=, a button's shapes, the id= of a place or an export; checked once every line is
// read), a number that is not whole or outside what its field holds, a movie size or rate of 0 or less
// (a rate of 256 or more), a rectangle whose second corner lies above or left of its first.
#pragma once

#include "tools/lib/swf/trf_writer.h"

#include <string>
#include <vector>

// A font a text field of the movie draws with: the field's line and the font's name, whose face the game
// reads from "art/swf/NAME.ttf" (spaces as '_', in any case).
struct SSwfFontUse {
    int line = 0;
    std::string name;
};

// The movie and the texture bytes of each bitmap (empty for none); false with "line N: reason". fonts, when
// given, gets the fonts the text fields use, for the disc build to find their faces.
bool readSwfSource(const std::string& source, const std::string& folder, STrfMovie& movie,
                   std::vector<std::string>& textures, std::string& error, std::vector<SSwfFontUse>* fonts = nullptr);
