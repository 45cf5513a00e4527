// A textured, framed sprite of the user interface. So far only the way an owner names a sprite's
// frames exists.
#pragma once

#include "foundation/containers/array.h"

struct textureStruct;

class cSprite {
public:
    // Decides how many frames a sprite has and which texture each one shows: Fill sets the list and
    // changes nothing else.
    class iTextureArrayFunctor {
    public:
        virtual ~iTextureArrayFunctor() {}
        virtual void Fill(Array<textureStruct*>& textures) const = 0;
    };
};
