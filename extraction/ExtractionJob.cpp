#include "extraction/ExtractionJob.h"

#include "base/Threads.h"
#include "base/Sync.h"
#include "extraction/ComRef.h"
#include "extraction/ItemWriter.h"
#include "fs/ItemOps.h"
#include "fs/PathText.h"
#include "resources/ResourceIds.h"
#include "ui/Messages.h"
#include "ui/ResourceText.h"

namespace {

// The decoded data handed to the writers and not yet written: enough to keep
// them busy over many small files and to stream a large one, small beside
// what the reader's decode-ahead holds.
const uint64_t kWriterBudget = 4ull << 20;

// One run of the extraction. The members are declared in creation order so that
// their destruction is the teardown order: error text, then the opened archive,
// then the item writer (and its dialog), then the two paths.
class ExtractionJob {
 public:
  ExtractionJob(CodecRegistry* registryIn, const WideString& executable, const WideString& output)
      : registry(registryIn), executablePath(executable), outputFolder(output), itemWriter(new ItemWriter()) {}

  HRESULT Run(bool showProgress, bool& corruptOut, WideString& errorTextOut);

 private:
  void OpenAndExtract();
  static unsigned __stdcall WorkerMain(void* argument);

  CodecRegistry* registry;
  WideString executablePath;
  WideString outputFolder;
  ComRef<ItemWriter> itemWriter;
  ArchiveLink archive;
  HRESULT result = E_FAIL;
  WideString errorText;
};

void ExtractionJob::OpenAndExtract() {
  PathInfo executable;
  if (!LookUpPath(executablePath.Ptr(), executable)) {
    errorText = TextCantFindArchive;
    result = E_FAIL;
    return;
  }
  result = archive.Open(registry, executablePath.Ptr(), static_cast<IOpenProgress*>(itemWriter.Get()));
  if (result != S_OK) {
    errorText = TextCantOpenAsArchive;
    return;
  }
  WideString folder = outputFolder;
  EnsureTrailingSlash(folder);
  if (!CreateFolderChain(folder.Ptr())) {
    errorText = FormatResourceText(IDS_CANNOT_CREATE_FOLDER, folder);
    result = E_FAIL;
    return;
  }
  IArchiveHandler* handler = archive.LastHandler();
  itemWriter->Setup(handler, folder, WideString(WTEXT("Default")), executable.modified, 0);
  itemWriter->StartWriters(WritersFor(ProcessorCount()), kWriterBudget);
  result = handler->ExtractItems(nullptr, 0xFFFFFFFF, 0, itemWriter.Get());
  // The package may start only once the last file is closed.
  result = itemWriter->EndWrites(result);
}

unsigned __stdcall ExtractionJob::WorkerMain(void* argument) {
  ExtractionJob* job = static_cast<ExtractionJob*>(argument);
  // Nothing may escape the thread, and the dialog must hear from it whatever
  // happened, or the calling thread would wait for ever.
  try {
    job->OpenAndExtract();
  } catch (...) {
    job->result = E_FAIL;
    // The writers end before the dialog hears: nothing may still be written
    // while the run reports or removes the folder.
    try {
      job->itemWriter->EndWrites(E_FAIL);
    } catch (...) {
    }
  }
  job->itemWriter->ProgressDialog().SignalFinished();
  return 0;
}

HRESULT ExtractionJob::Run(bool showProgress, bool& corruptOut, WideString& errorTextOut) {
  if (showProgress) {
    ExtractProgressDialog& dialog = itemWriter->ProgressDialog();
    // Without the ready event the worker could never tell the dialog it is done.
    uint32_t eventError = dialog.ReadyEventError();
    if (eventError != 0) return static_cast<HRESULT>(eventError);
    dialog.SetIconId(IDI_APP);
    ThreadHandle worker;
    uint32_t startError = worker.Start(WorkerMain, this);
    if (startError != 0) return static_cast<HRESULT>(startError);
    dialog.SetTitle(LoadResourceText(IDS_PROGRESS_TITLE));
    dialog.RunModal(IDD_PROGRESS, nullptr);
    // A dialog that could not be created never set the ready event; let the
    // worker finish without it instead of waiting on each other for ever.
    dialog.ReleaseWithoutWindow();
    worker.Wait();
    worker.Close();
  } else {
    OpenAndExtract();
  }
  errorTextOut = errorText.IsEmpty() ? itemWriter->ErrorText() : errorText;
  corruptOut = itemWriter->Corrupt();
  return result;
}

}  // namespace

HRESULT RunExtraction(CodecRegistry* registry, const WideString& executablePath, const WideString& outputFolder,
                      bool showProgress, bool& corrupt, WideString& errorText) {
  corrupt = false;
  ExtractionJob job(registry, executablePath, outputFolder);
  return job.Run(showProgress, corrupt, errorText);
}
