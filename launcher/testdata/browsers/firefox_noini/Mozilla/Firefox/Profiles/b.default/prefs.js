user_pref("network.proxy.http", "b.lan");
user_pref("network.proxy.http_port", 82);
