// One decoding by OpenJPEG of a JPEG 2000 file held in memory: the codec, its stream over the
// bytes and the picture it reads, owned here; what the library says gathered instead of printed.
#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <openjpeg.h>

class TJ2kLibraryDecoding {
public:
    // Over Data, which must outlive this; Container says whether Data is a JP2 or JPX file or a
    // bare codestream.
    TJ2kLibraryDecoding(const QByteArray& Data, bool Container);
    ~TJ2kLibraryDecoding();
    TJ2kLibraryDecoding(const TJ2kLibraryDecoding&) = delete;
    TJ2kLibraryDecoding& operator=(const TJ2kLibraryDecoding&) = delete;

    // Reads the file's headers, with the library's threads for the decoding ahead. False when
    // they cannot be read (Messages says why).
    bool ReadHeader();
    // The fewest resolution levels that a component has (the default coding style's), after
    // ReadHeader; 1 when the library cannot tell.
    int LeastResolutions() const;
    // Decodes at 1 / 2^Reduce of the full size. False when the file has too few levels.
    bool SetReduce(int Reduce);
    // Decodes the rows Y0 .. Y1 - 1 of the reference grid, the whole width (the whole picture
    // when Whole), into Image(). False when the data cannot be decoded (Messages says why).
    bool Decode(std::uint32_t Y0, std::uint32_t Y1, bool Whole);

    // The picture as the header describes it, then as decoded.
    const opj_image_t* Image() const { return image_; }
    // The library's errors and warnings so far, "; " between them.
    const std::string& Messages() const { return messages_; }

private:
    struct TBytes {
        const std::uint8_t* Data;
        std::size_t Size;
        std::size_t At = 0;
    };
    struct TCodecDeleter {
        void operator()(opj_codec_t* c) const { opj_destroy_codec(c); }
    };
    struct TStreamDeleter {
        void operator()(opj_stream_t* s) const { opj_stream_destroy(s); }
    };
    static void OnMessage(const char* Message, void* Messages);
    static OPJ_SIZE_T Read(void* Buffer, OPJ_SIZE_T Count, void* User);
    static OPJ_OFF_T Skip(OPJ_OFF_T Count, void* User);
    static OPJ_BOOL Seek(OPJ_OFF_T To, void* User);

    TBytes bytes_;
    std::string messages_;
    std::unique_ptr<opj_codec_t, TCodecDeleter> codec_;
    std::unique_ptr<opj_stream_t, TStreamDeleter> stream_;
    opj_image_t* image_ = nullptr;   // owned: opj_image_destroy
};
