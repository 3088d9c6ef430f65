#pragma once

#include "support/vlm_test_support.h"

#include <memory>

namespace vesk::test {

// A chat-completions provider on the loopback server, and one vision client that talks to it with
// a user's key.
class ModelServerFixture : public VLMServerFixture {
protected:
    void SetUp() override
    {
        VLMServerFixture::SetUp();
        vlm = VLMServerFixture::client();
    }
    void TearDown() override
    {
        vlm.reset();
        VLMServerFixture::TearDown();
    }

    // Every request is answered with a reply whose answer text is `content`.
    void answerWith(const QString& content) { reply(answer(content)); }
    void answerWith(ScriptedReply scripted) { reply(std::move(scripted)); }

    std::unique_ptr<VLMClient> vlm;
};

} // namespace vesk::test
