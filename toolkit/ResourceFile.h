// Readers of the scrambled resource container stored in the plug-in's own
// file: fio_i (abstract reader), ofsfile_t (a descrambling window of a file)
// and res_t (the container's directory).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

class fio_i {
public:
    virtual ~fio_i() {}

    virtual int seek(int offset, int whence) = 0;
    virtual int tell() = 0;
    virtual int read(void* buffer, int itemSize, int count) = 0;
    virtual int getc() = 0;
    virtual int ungetc(int c) = 0;
    virtual int eof() = 0;
    virtual int size() = 0;
    virtual int64_t seek64(int64_t offset, int whence) { return int64_t(seek(int(offset), whence)); }
    virtual int64_t tell64() { return int64_t(tell()); }
};

// A window of windowSize bytes starting at file offset windowBase; every byte
// read through it is descrambled by its absolute file position.
class ofsfile_t : public fio_i {
public:
    // windowSize 0xFFFFFFFF reaches to the end of the file.
    ofsfile_t(const char* path, uint32_t windowSize, uint32_t windowBase);
    ~ofsfile_t() override;
    ofsfile_t(const ofsfile_t&) = delete;
    ofsfile_t& operator=(const ofsfile_t&) = delete;

    int seek(int offset, int whence) override;
    int tell() override;
    int read(void* buffer, int itemSize, int count) override;
    int getc() override;
    int ungetc(int c) override;
    int eof() override;
    int size() override;

    bool isOpen() const { return stream != nullptr; }

private:
    void moveStreamToPos();

    FILE* stream = nullptr;
    int32_t windowSize = 0;
    int32_t base = 0;
    int32_t pos = 0;
    int32_t pushback = -1;
};

// The container's directory, found by scanning the file for the magic. The
// file is open only while the constructor runs.
class res_t {
public:
    res_t(const char* path, uint32_t startOffset);
    ~res_t();
    res_t(const res_t&) = delete;
    res_t& operator=(const res_t&) = delete;

    bool hasDirectory() const { return directory != nullptr; }
    // The absolute file offset and size (0xFFFFFFFF: to the end of the file)
    // of the first entry named name.
    bool findEntry(const char* name, uint32_t* offset, uint32_t* size) const;

private:
    void readContainer(FILE* file, uint32_t startOffset);
    bool validateDirectory(uint64_t dataStart, uint64_t fileLength);

    std::string path;
    uint8_t* directory = nullptr;
    int32_t directorySize = 0;
};
