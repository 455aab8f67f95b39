// The editor script the program carries: a zlib-compressed compiled script
// (or source text) that is unpacked once, when the program loads, into a
// buffer of static storage, and read from there by every initScript.
#pragma once

#include <cstdint>

struct EditorScriptImage {
    const unsigned char* packed;  // zlib stream (RFC 1950)
    uint32_t packedSize;
    unsigned char* buffer;  // unpackedLength bytes once unpacked
    uint32_t unpackedLength;
    int32_t packedFlag;  // 1 while the buffer is still empty
};

// Unpacks the image initScript loads, if it is still packed. Throws the C
// string "Error" when zlib refuses the stream or it unpacks to another length.
void inflateEditorScript();
void inflateEditorScript(EditorScriptImage& image);

// The image initScript loads: the one built into the program unless a tool
// or a test chose another (null chooses the built-in one again). Neither the
// plug-in nor its hosts call the setter.
EditorScriptImage& editorScriptImage();
void useEditorScriptImage(EditorScriptImage* image);
