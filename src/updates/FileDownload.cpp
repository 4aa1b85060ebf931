#include "updates/FileDownload.h"

namespace korvel
{

FileDownload::FileDownload (juce::URL u, juce::File t) : WebStreamThread ("FileDownload", std::move (u)), target (std::move (t))
{
}

FileDownload::~FileDownload()
{
    stop();
}

void FileDownload::transfer (juce::WebInputStream& stream)
{
    succeeded = copy (stream);
}

bool FileDownload::copy (juce::WebInputStream& stream)
{
    if (! stream.connect (nullptr) || threadShouldExit())
        return false;
    statusCode = stream.getStatusCode();

    target.deleteFile();
    juce::FileOutputStream out (target, chunkSize);
    if (! out.openedOk())
        return false;

    const auto expected = stream.getTotalLength();
    juce::HeapBlock<char> chunk (chunkSize);
    juce::int64 written = 0;
    while (! threadShouldExit())
    {
        const auto got = stream.read (chunk.get(), chunkSize);
        if (got < 0 || stream.isError())
            return false;
        if (got == 0)
            break;
        if (! out.write (chunk.get(), (size_t) got))
            return false;
        written += got;
    }
    out.flush();
    return ! threadShouldExit() && stream.isExhausted() && ! stream.isError() && out.getStatus().wasOk()
           && (expected < 0 || written == expected);
}

} // namespace korvel
