// TTzLLDataSet and TTzVFile: an in-memory virtual file of the engine as a
// dataset, filled from a dBase file when it opens and written to one when it
// closes.
//
// Work record of the virtual file (owned by the component, built from
// DbfFields): byte 0 the deleted mark, the first field at 1, each next one
// right after the previous: C width + 1, D 11, N/F with decimals 8, without
// (and M, kept as N 10,0) 4, L 1.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "utzcds.h"

namespace tz {

enum LStatusType { FIFO = 0, LIFO = 1, INSERTION = 2, ASCENDING = 3, DESCENDING = 4 };

class TTzLLDataSet;
using TVFileKeyMaker = std::function<std::string(TTzLLDataSet&)>;

class TTzLLDataSet : public TTzCDataSet {
public:
    TTzLLDataSet();
    ~TTzLLDataSet() override;

    LStatusType AppendMode() const { return FAppendMode; }
    void SetAppendMode(LStatusType mode);
    bool PopulateFromDisk = false;
    bool SaveToDisk = false;
    TVFileKeyMaker KeyMaker;
    bool Modified() const { return FModified; }

    bool CanModify() const override { return Active(); }
    bool IsVirtualFile() const override { return true; }
    void MarkModified() override { FModified = true; }
    bool OpenTable(const std::string& fileName) override;
    void CloseTable() override;
    void s_AppendWithLock() override;
    void s_DeleteWithLock() override;
    void s_RestoreWithLock() override;
    void s_ReplaceWithLock() override;
    virtual void ReadFromDisk();
    virtual void WriteToDisk();

    // Field `field` of record `recNo` as text, and a new text for it, without
    // moving the cursor.
    std::string Peek(int field, int32_t recNo);
    void Poke(const std::string& text, int field, int32_t recNo);
    void PokeValue(const std::string& text, int field, int32_t recNo);

protected:
    void DoAfterOpen() override;
    int TziOpen() override;
    void InstallKeyMaker();
    std::string MakeKey();
    static std::string KeyMakerTrampoline(void* self);
    bool EditingView() const;

    bool FModified = false;
    std::vector<uint8_t> FInternalBuffer;
    uint16_t FInternalBufferSize = 0;
    LStatusType FAppendMode = FIFO;
    std::vector<xb::FieldDescriptor> FStructure;
};

class TTzVFile : public TTzLLDataSet {
public:
    TTzVFile() = default;
};

}  // namespace tz
