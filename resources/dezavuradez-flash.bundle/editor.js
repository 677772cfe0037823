// The stand-in editor: an HTML page of our own in place of the service's editor. It talks
// to the application only as the editor does: requests to the in-process services, the
// JavaScript interface on document['main'], and events through the page binding.
(function () {
    'use strict';

    var environment = window.cefEnvironment || {};
    var status = document.getElementById('status');
    var sidebar = document.getElementById('sidebar');

    function report(eventName, extra) {
        if (typeof window.kevraHost !== 'function')
            return;
        var event = { eventName: eventName };
        if (extra !== undefined)
            event.extra = extra;
        window.kevraHost(JSON.stringify({ message: 'jsEvent', arguments: [event] }));
    }

    function show(text) {
        status.textContent = text;
    }

    function showSidebar(kind, text) {
        sidebar.dataset.kind = kind;
        sidebar.textContent = text;
        sidebar.hidden = false;
    }

    // The editor's JavaScript interface; the application calls it with fixed statements.
    var editor = {
        calls: [],
        isLocal: environment.is_local === 'true',
        connected: environment.connection_state !== 'false',
        record: function (name, args) {
            this.calls.push({ name: name, args: Array.prototype.slice.call(args) });
        },
        setKevraToLocal: function (flag) {
            this.record('setKevraToLocal', arguments);
            this.isLocal = flag === 'true';
        },
        hasConnection: function (flag) {
            this.record('hasConnection', arguments);
            this.connected = flag === 'true';
            show(this.connected ? 'Online' : 'Offline');
        },
        save: function () {
            this.record('save', arguments);
            show('Saving…');
        },
        closeEditor: function () {
            this.record('closeEditor', arguments);
            show('Closing…');
        },
        startRemotePresentation: function () {
            this.record('startRemotePresentation', arguments);
        },
        updateAudio: function (objectID, resourceID, url) {
            this.record('updateAudio', arguments);
        },
        updateImageOrVideo: function (objectID, resourceID, url) {
            this.record('updateImageOrVideo', arguments);
        },
        updateLogo: function (objectID, resourceID, url) {
            this.record('updateLogo', arguments);
        }
    };
    document.main = editor;

    window.showOfflineSidebar = function () {
        showSidebar('offline', 'You are offline. Changes are kept on this computer.');
    };
    window.showConflictSidebar = function () {
        showSidebar('conflict', 'This kevra was changed elsewhere.');
    };
    window.hideSidebar = function () {
        sidebar.hidden = true;
    };

    // Loading asks the in-process storage service for the kevra, then tells the application.
    function load() {
        var kevra = environment.kevra_id || '';
        var headers = { 'Accept': 'application/json' };
        if (environment.csrf_token)
            headers['X-CSRFToken'] = environment.csrf_token;
        fetch('https://storage_service/load/' + encodeURIComponent(kevra), { headers: headers, credentials: 'include' })
            .then(function (response) {
                return response.text().then(function (body) {
                    if (!response.ok)
                        throw new Error('status ' + response.status);
                    show(environment.default_mode === 'present' ? 'Presenting' : 'Editing');
                    report('didLoadViewer', { kevra: kevra, bytes: body.length });
                });
            })
            .catch(function (error) {
                show('Could not load');
                report('didFailToLoad', { reason: String(error && error.message || error) });
            });
    }

    load();
})();
