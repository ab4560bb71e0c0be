using System;
using System.Collections.Generic;
using System.Net.Http;
using System.Net.Http.Headers;
using System.Runtime.Serialization;
using System.Text;
using System.Threading;

namespace Kavelo.Connector
{
    /// <summary>Kavelo couldn't be reached, or its answer couldn't be read.</summary>
    public class LinkException : Exception
    {
        public LinkException(string message) : base(message) { }
    }

    /// <summary>Kavelo answered and refused the request; Reason is its own word for why.</summary>
    public sealed class LinkRefusedException : LinkException
    {
        public LinkRefusedException(int status, string reason) : base("HTTP " + status + ": " + reason)
        {
            Status = status;
            Reason = reason;
        }

        public int Status { get; }
        public string Reason { get; }
    }

    /// <summary>The three requests of the local link, each to 127.0.0.1 with the
    /// run's token, never through a proxy. Blocking: call it off the host's thread.</summary>
    public sealed class Link : IDisposable
    {
        // The link takes at most this many bytes in one request body.
        public const int MaxBody = 62914560;
        private static readonly TimeSpan ShortRequest = TimeSpan.FromSeconds(5);
        // An upload may be large; the program's own wait for a job is 25 s.
        private static readonly TimeSpan UploadRequest = TimeSpan.FromSeconds(20);

        private readonly HubInfo hub;
        private readonly HttpClient client;

        public Link(HubInfo hub)
        {
            this.hub = hub;
            client = new HttpClient(new HttpClientHandler { UseProxy = false, AllowAutoRedirect = false })
            {
                Timeout = System.Threading.Timeout.InfiniteTimeSpan,
            };
        }

        public HubInfo Hub => hub;

        public void Dispose() => client.Dispose();

        internal HelloReply Hello(HelloBody body)
        {
            byte[] reply = Post("/v1/hello", null, Json.Write(body), "application/json", ShortRequest);
            try
            {
                return Json.Read<HelloReply>(reply) ?? throw new LinkException("Kavelo's answer was empty");
            }
            catch (SerializationException e)
            {
                throw new LinkException("Kavelo's answer couldn't be read: " + e.Message);
            }
        }

        /// <summary>One picture; without a job it is a capture the user started in the host.</summary>
        public void Upload(byte[] image, string app, uint pid, string view, string document, string job, bool last)
        {
            var query = new List<KeyValuePair<string, string>>
            {
                new KeyValuePair<string, string>("app", app),
                new KeyValuePair<string, string>("pid", pid.ToString(System.Globalization.CultureInfo.InvariantCulture)),
            };
            if (!string.IsNullOrEmpty(view)) query.Add(new KeyValuePair<string, string>("view", view));
            if (!string.IsNullOrEmpty(document)) query.Add(new KeyValuePair<string, string>("doc", document));
            if (!string.IsNullOrEmpty(job)) query.Add(new KeyValuePair<string, string>("job", job));
            query.Add(new KeyValuePair<string, string>("last", last ? "1" : "0"));
            Post("/v1/capture", query, image, "image/png", UploadRequest);
        }

        public void Fail(string job, string reason)
        {
            var query = new List<KeyValuePair<string, string>> { new KeyValuePair<string, string>("job", job) };
            Post("/v1/fail", query, Encoding.UTF8.GetBytes(reason), "text/plain; charset=utf-8", ShortRequest);
        }

        private byte[] Post(string path, List<KeyValuePair<string, string>> query, byte[] body, string contentType,
                            TimeSpan timeout)
        {
            if (body.Length > MaxBody) throw new ArgumentException("the request body is larger than the link takes");
            var url = new StringBuilder("http://127.0.0.1:").Append(hub.Port).Append(path);
            if (query != null)
            {
                for (int i = 0; i < query.Count; i++)
                {
                    url.Append(i == 0 ? '?' : '&').Append(Uri.EscapeDataString(query[i].Key)).Append('=')
                       .Append(Uri.EscapeDataString(query[i].Value));
                }
            }
            using (var request = new HttpRequestMessage(HttpMethod.Post, url.ToString()))
            using (var cancel = new CancellationTokenSource(timeout))
            {
                request.Headers.Add("X-Kavelo-Token", hub.Token);
                request.Content = new ByteArrayContent(body);
                request.Content.Headers.ContentType = MediaTypeHeaderValue.Parse(contentType);
                HttpResponseMessage response;
                byte[] reply;
                try
                {
                    response = client.SendAsync(request, cancel.Token).GetAwaiter().GetResult();
                    reply = response.Content.ReadAsByteArrayAsync().GetAwaiter().GetResult();
                }
                catch (OperationCanceledException)
                {
                    throw new LinkException("no answer within " + (int)timeout.TotalSeconds + " seconds");
                }
                catch (HttpRequestException e)
                {
                    throw new LinkException(Innermost(e).Message);
                }
                using (response)
                {
                    int status = (int)response.StatusCode;
                    if (status >= 200 && status < 300) return reply;
                    throw new LinkRefusedException(status, RefusalReason(reply, status));
                }
            }
        }

        private static Exception Innermost(Exception e)
        {
            while (e.InnerException != null) e = e.InnerException;
            return e;
        }

        /// <summary>The link's {"error": ...} text, else the status.</summary>
        private static string RefusalReason(byte[] reply, int status)
        {
            try
            {
                string reason = Json.Read<ErrorReply>(reply)?.Error?.Trim();
                if (!string.IsNullOrEmpty(reason)) return reason;
            }
            catch (SerializationException)
            {
            }
            return "HTTP " + status;
        }
    }
}
